// The discovery half of VisaScpi: the search of the VISA buses, the identification of
// what answers, and the fix-ups of identities that some instruments give.
#include "framework/instruments/VisaScpi.h"

#include "framework/core/StringList.h"
#include "framework/core/StringUtil.h"
#include "framework/instruments/CommandShapes.h"
#include "framework/instruments/DiscoveredResources.h"
#include "framework/instruments/VisaScanThread.h"

#include <algorithm>

namespace Vyr {

namespace {

/// VISA attribute 1 of the resource manager, set to 1 before each search.
constexpr ViAttr SearchAttribute = 1;

} // namespace

// ---- discovery ----------------------------------------------------------------------

void VisaScpi::ClearDiscoveredResources()
{
    DiscoveredResources::Instance().Clear();
}

// The result tells only that a search was started or the cache served, since what Discover returns
// is dropped. The lock is held just for the clearing, because Discover takes it again itself.
bool VisaScpi::Rescan(const std::string& expression)
{
    {
        MutexLock l(resourcesLock);
        resources.clear();
    }
    // The completion event fires here too, so a listener waiting for the end of the search is not
    // left hanging.
    if (expression.empty()) {
        trace.Log("Rescan: no search expression, nothing searched");
        scanCompleteOutput.Fire(ProcessCompletionEvent(0));
        return false;
    }
    if (DiscoveredResources::Instance().IsEmpty())
        scanThread->StartScan(expression);
    else
        Discover(expression);
    return true;
}

bool VisaScpi::Discover(const std::string& expression)
{
    bool result = true;
    if (DiscoveredResources::Instance().IsEmpty())
        result = Scan(expression);
    else
        SetResources(DiscoveredResources::Instance().Copy());
    // Counts the whole list, not just new finds, and lets go of the lock before firing, so a
    // handler that reads the list does not meet it held. The event follows a failed Scan as well.
    std::size_t count = 0;
    {
        MutexLock l(resourcesLock);
        count = resources.size();
    }
    scanCompleteOutput.Fire(ProcessCompletionEvent(static_cast<int>(count)));
    return result;
}

bool VisaScpi::Scan(const std::string& expression)
{
    // Each probed resource takes over the session member and sessionOpen, so a scan cannot run
    // beside a connection in use.
    if (IsOpen()) {
        trace.Log("Scan: the session is open; nothing searched");
        return false;
    }
    viSetAttribute(defaultRM, SearchAttribute, 1);
    ViFindList list = 0;
    ViUInt32 matches = 0;
    char descriptor[VI_FIND_BUFLEN + 1] = {};
    // A search that matches nothing is an error status too; leaving here keeps both the list and
    // the cache as they were.
    if (viFindRsrc(defaultRM, expression.c_str(), &list, &matches, descriptor) < 0)
        return false;
    // The finds are this scan's own until it ends: a rescan that empties the list
    // meanwhile, or another scan, takes none of them away.
    std::vector<ResourceRecord> found = CopyResources();
    bool result = false;
    // viFindRsrc has already delivered the first descriptor, so three matches need only two
    // viFindNext calls. An abort is noticed between descriptors: the one in progress is finished
    // and closed first.
    for (ViUInt32 i = 0; i < matches && !scanAbort; ++i) {
        if (i > 0 && viFindNext(list, descriptor) < 0)
            break;
        descriptor[VI_FIND_BUFLEN] = '\0';
        ViSession s = 0;
        if (viOpen(defaultRM, descriptor, VI_NULL, OpenTimeoutMs, &s) != VI_SUCCESS)
            continue;
        // The attribute reads and queries below work on the object's own session, so the probed
        // one stands in for it until the end of this pass.
        session = s;
        sessionOpen = true;
        // Identification queries of an unknown device are bounded by a short time-out.
        viSetAttribute(session, VI_ATTR_TMO_VALUE, ScanTimeoutMs);
        ResourceRecord rec;
        rec.resourceName = descriptor;
        rec.interfaceType = GetAttributeInt(VI_ATTR_INTF_TYPE);
        rec.busName = BusName(rec.interfaceType);
        // GPIB0::12::INSTR gives 12, while ASRL3::INSTR gives its interface number 3.
        rec.address = GetAttributeInt(rec.interfaceType == InterfaceGpib ? VI_ATTR_GPIB_PRIMARY_ADDR
                                                                         : VI_ATTR_INTF_NUM);
        if (rec.interfaceType == InterfaceVxi || rec.interfaceType == InterfacePxi)
            rec.slot = GetAttributeInt(VI_ATTR_SLOT);
        // First values only: Identify overwrites manufacturer, model and serial when the device
        // answers. An attribute that cannot be read leaves 0 or an empty text.
        if (rec.interfaceType != InterfaceTcpip && rec.interfaceType != InterfaceGpib) {
            rec.manufacturerId = GetAttributeInt(VI_ATTR_MANF_ID);
            rec.modelCode = GetAttributeInt(VI_ATTR_MODEL_CODE);
            rec.manufacturer = GetAttributeString(VI_ATTR_MANF_NAME);
            rec.model = GetAttributeString(VI_ATTR_MODEL_NAME);
            rec.serial = GetAttributeString(VI_ATTR_USB_SERIAL_NUM);
        }
        rec.interfaceName = GetAttributeString(VI_ATTR_INTF_INST_NAME);
        // A serial port is queried only when settings are stored for it; otherwise its record
        // keeps what the attributes gave.
        if (rec.interfaceType == InterfaceAsrl) {
            if (ConfigureSerial(rec))
                Identify(rec);
        } else if (rec.interfaceType != InterfaceUnknown && rec.interfaceType != InterfacePxi) {
            Identify(rec);
        }
        rec.model = Trim(rec.model);
        FixupIdentity(rec);
        // A record without a model is dropped. As found began as a copy of the list, a resource
        // already listed raises no event and does not make the result true.
        if (!rec.model.empty() && std::find(found.begin(), found.end(), rec) == found.end()) {
            found.push_back(rec);
            discoveryOutput.Fire(InstrumentDiscoveryEvent(rec));
            result = true;
        }
        // The flag falls before the handle is closed, so it never stands for a closed session.
        sessionOpen = false;
        viClose(session);
        session = 0;
    }
    viClose(list);
    // Joined with what other scans found meanwhile, so that every find stays listed.
    SetResources(DiscoveredResources::Instance().Merge(found));
    return result;
}

// Brings whatever the device answers into the form manufacturer,model,serial,firmware and then
// splits it. False means a field was empty; the fields before it are already stored.
bool VisaScpi::Identify(ResourceRecord& record)
{
    std::string reply = Trim(GetIdentification());
    if (reply.empty())
        reply = Query("ID?");
    // Only a reply without commas is converted, and only its first three dots, so "A.B.12.1.0"
    // becomes "A,B,12,1.0" and the firmware keeps its own dot.
    if (reply.find(',') == std::string::npos) {
        for (int n = 0; n < 3; ++n) {
            const std::size_t dot = reply.find('.');
            if (dot == std::string::npos)
                break;
            reply[dot] = ',';
        }
    }
    // Fewer than three commas cannot fill four fields. A bare "X1" with no answer to "ID" becomes
    // "Unknown,X1,0,0.0". HP856 replies pass unchanged because FixupIdentity looks for that name
    // in the manufacturer field.
    if (std::count(reply.begin(), reply.end(), ',') <= 2 && !Contains(reply, "HP856")) {
        // The 726x answers neither generic query but names itself to "ID".
        const std::string id = Query("ID");
        if (Contains(id, "726"))
            reply = "Signal Recovery," + id + ",0," + Query("VER");
        else if (reply.empty() && id.empty())
            return true; // nothing answered: the record stays as the attributes gave it
        else
            reply = "Unknown," + (id.empty() ? reply : id) + ",0,0.0";
    }
    std::string* fields[] = {&record.manufacturer, &record.model, &record.serial};
    for (std::string* field : fields) {
        const std::size_t comma = reply.find(',');
        const std::string part = reply.substr(0, comma);
        if (part.empty())
            return false;
        *field = Trim(part);
        reply = comma == std::string::npos ? std::string() : reply.substr(comma + 1);
    }
    // Everything after the third comma is firmware, further commas included.
    record.firmware = Trim(reply);
    return true;
}

// Must run while the probed session is still open, as it may send queries.
bool VisaScpi::FixupIdentity(ResourceRecord& record)
{
    bool applied = false;
    // A bare "HP856x" reply lands in the manufacturer field, so the swap moves it to the model
    // before the manufacturer is overwritten.
    if (Contains(record.manufacturer, "HP856")) {
        std::swap(record.manufacturer, record.model);
        record.manufacturer = "Agilent";
        record.serial = Query("SER?");
        record.firmware = Query("REV?");
        Query("ERR?");
        applied = true;
    }
    if (Contains(record.serial, "ESG-4000A")) {
        std::swap(record.serial, record.model);
        applied = true;
    }
    if (Contains(record.manufacturer, "Colby Instruments")) {
        for (const char* suffix : {"10A", "100A", "200A"}) {
            const std::size_t p = record.model.find(suffix);
            if (p == std::string::npos)
                continue;
            // Cuts the model after the suffix: "X-100A-5ns" becomes model "X-100A" and option
            // "-5ns".
            const std::size_t end = p + std::char_traits<char>::length(suffix);
            record.option = record.model.substr(end);
            record.model.resize(end);
        }
        applied = true;
    }
    return applied;
}

} // namespace Vyr
