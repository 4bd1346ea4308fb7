/*
 * Answers questions about each packet format by handing them to that format's typed buffer or
 * header datagram, so no field layout is spelled out here. Sizes of whole buffers go through a
 * temporary typed view that shares the parts; sizes and tags of raw words go through a datagram
 * laid over the caller's memory. Nothing is kept between calls.
 */
#include "framework/hardware/BufferManager.h"

#include "framework/hardware/McHeaderDatagram.h"
#include "framework/hardware/PacketBufferHeader.h"
#include "framework/hardware/TypedBuffer.h"
#include "framework/hardware/VitaDatagram.h"

namespace Vyr {

namespace {
// The kind's view of a buffer: an empty typed buffer takes a copy's parts, so it shares
// the buffer's parts and reads them through its own layout.
template <typename Typed> std::uint64_t KindPacketSize(const Buffer& buffer)
{
    Typed view;
    // The argument is const and a swap changes both sides, so the swap works on a copy and the
    // caller's buffer keeps its parts.
    Buffer copy(buffer);
    view.Swap(copy);
    return view.PacketSize();
}

// For the getters only: they read, so the raw words are never written through it.
std::uint32_t* Writable(const std::uint32_t* header)
{
    return const_cast<std::uint32_t*>(header);
}
} // namespace

Buffer PmcBufferManager::CreateBuffer() const
{
    return PmcBuffer();
}

std::uint64_t PmcBufferManager::PacketSize(const Buffer& buffer) const
{
    return KindPacketSize<PmcBuffer>(buffer);
}

std::uint64_t PmcBufferManager::PacketSizeAt(const std::uint32_t* header) const
{
    return PmcHeaderDatagram(Writable(header), HeaderWords()).PacketSize();
}

std::uint16_t PmcBufferManager::TagAt(const std::uint32_t* header) const
{
    return PmcHeaderDatagram(Writable(header), HeaderWords()).Tag();
}

void PmcBufferManager::SetTagAt(std::uint32_t* header, std::uint16_t tag) const
{
    // The datagram stands on the caller's own words, so the tag changes there and nothing has to
    // be written back.
    PmcHeaderDatagram(header, HeaderWords()).SetTag(tag);
}

Buffer SaphBufferManager::CreateBuffer() const
{
    return SaphBuffer();
}

std::uint64_t SaphBufferManager::PacketSize(const Buffer& buffer) const
{
    return KindPacketSize<SaphBuffer>(buffer);
}

std::uint64_t SaphBufferManager::PacketSizeAt(const std::uint32_t* header) const
{
    return SaphHeaderDatagram(Writable(header), HeaderWords()).PacketSize();
}

std::uint16_t SaphBufferManager::TagAt(const std::uint32_t* header) const
{
    return SaphHeaderDatagram(Writable(header), HeaderWords()).Tag();
}

void SaphBufferManager::SetTagAt(std::uint32_t* header, std::uint16_t tag) const
{
    SaphHeaderDatagram(header, HeaderWords()).SetTag(tag);
}

Buffer VitaBufferManager::CreateBuffer() const
{
    // The result is a plain Buffer, whose own PacketSize takes 24 bits of header word 0; ask this
    // manager's PacketSize for the size as the format defines it.
    return VitaBuffer();
}

std::uint64_t VitaBufferManager::PacketSize(const Buffer& buffer) const
{
    return KindPacketSize<VitaBuffer>(buffer);
}

std::uint64_t VitaBufferManager::PacketSizeAt(const std::uint32_t* header) const
{
    return VitaHeaderDatagram(Writable(header), HeaderWords()).PacketSize();
}

Buffer McBufferManager::CreateBuffer() const
{
    return McBuffer();
}

std::uint64_t McBufferManager::PacketSize(const Buffer& buffer) const
{
    return KindPacketSize<McBuffer>(buffer);
}

std::uint64_t McBufferManager::PacketSizeAt(const std::uint32_t* header) const
{
    return McHeaderDatagram(Writable(header), HeaderWords()).Size();
}

} // namespace Vyr
