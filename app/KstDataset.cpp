#include "app/KstDataset.h"

#include "app/KstGraph.h"
#include "framework/core/FilePath.h"
#include "framework/core/StringUtil.h"

#include <getdata/dirfile.h>

#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/Path.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <limits>

namespace {

std::string fieldName(const CaptureChannel& channel)
{
    return Vyr::SanitizeFileName(channel.name + "_(" + channel.unit + ")");
}

// Whether a component of the path text is "..". Checked on the text, since parsing the path
// folds "a/../b" away.
bool hasParentStep(const std::string& text)
{
    std::string::size_type start = 0;
    while (start <= text.size()) {
        std::string::size_type end = text.find_first_of("/\\", start);
        if (end == std::string::npos) {
            end = text.size();
        }
        if (text.compare(start, end - start, "..") == 0) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

/// The system's reason in a text of the dirfile library ("Error writing X: No space left on
/// device" gives "No space left on device").
std::string reasonOf(const std::string& text)
{
    const std::string::size_type colon = text.rfind(": ");
    return colon == std::string::npos ? text : text.substr(colon + 2);
}

/// Bytes in a regular file; 0 for anything else or when it cannot be asked.
std::uint64_t regularFileSize(const std::string& path)
{
    struct stat info
    {
    };
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return 0;
    return static_cast<std::uint64_t>(info.st_size);
}

constexpr std::uint64_t SampleBytes = sizeof(float);

} // namespace

KstDataset::KstDataset(KstGraph* statusTarget) : statusTarget(statusTarget) {}

KstDataset::~KstDataset()
{
    // Nothing is reported from here: the status target is already gone.
    if (dirfile) {
        dirfile->Close();
    }
}

void KstDataset::setChannels(const CaptureChannel& indexChannel,
                             const std::vector<CaptureChannel>& channels)
{
    indexFieldName.clear();
    if (!indexChannel.unit.empty()) {
        indexFieldName = fieldName(indexChannel);
    }
    fieldNames.clear();
    for (const CaptureChannel& channel : channels) {
        fieldNames.push_back(fieldName(channel));
    }
}

bool KstDataset::openDirfile(const std::string& folder, bool overwrite)
{
    closeDirfile();
    writeFailed = false;
    failureText.clear();
    const std::string text = Vyr::AppendSlash(folder);
    folderText = text;
    Poco::Path path;
    if (text.empty() || !path.tryParse(text)) {
        failRecord("Invalid capture record folder \"" + text + "\".");
        return false;
    }
    if (hasParentStep(text)) {
        failRecord("Capture record folder \"" + text + "\" refused: it must not contain \"..\".");
        return false;
    }
    try {
        Poco::File(path).createDirectories();
    } catch (const Poco::Exception& e) {
        failRecord("Cannot create the capture record folder \"" + text + "\": " + e.displayText());
        return false;
    }
    const bool exists = holdsRecord(text);
    if (exists && !overwrite) {
        failRecord("Capture record folder \"" + text +
                   "\" already holds a record; it was kept and this record is not written.");
        return false;
    }
    // An existing record is emptied only after the user's confirmation; otherwise GD_EXCL
    // refuses a record that appeared since the check.
    const unsigned long flags =
        GD_RDWR | GD_CREAT | GD_PRETTY_PRINT | (exists ? GD_TRUNC : GD_EXCL);
    dirfile = std::make_unique<GetData::Dirfile>(path.toString().c_str(), flags);
    // A record not made holds no file of its folder open.
    const auto notMade = [this](const std::string& why) {
        failRecord(why);
        dirfile->Discard();
        dirfile.reset();
        return false;
    };
    if (dirfile->Error() != GD_E_OK) {
        return notMade(libraryError());
    }
    for (const std::string& field : fieldNames) {
        if (!addField(field)) {
            return notMade(lastError);
        }
    }
    if (!indexFieldName.empty()) {
        if (!addField(indexFieldName)) {
            return notMade(lastError);
        }
        // Returns a new entry of the reference field, owned by the caller.
        std::unique_ptr<GetData::RawEntry> reference(dirfile->Reference(indexFieldName.c_str()));
        if (dirfile->Error() != GD_E_OK) {
            return notMade(libraryError());
        }
    }
    dirfile->Flush();
    if (dirfile->Error() != GD_E_OK) {
        return notMade(libraryError());
    }
    dirfileName = dirfile->Name();
    return true;
}

bool KstDataset::putData(const char* field, size_t first, const float* data, size_t count)
{
    if (!dirfile) {
        return false;
    }
    if (field == nullptr) {
        lastError = "No field named for the capture record.";
        return false;
    }
    size_t done = dirfile->PutData(field, static_cast<gd_off64_t>(first), 0, count, 0,
                                   GetData::Float32, data);
    if (dirfile->Error() == GD_E_OK && done < count) {
        // A short write is no error to the library: the rest once more, which fails with the
        // system's reason when the disk takes no more.
        done += dirfile->PutData(field, static_cast<gd_off64_t>(first + done), 0, count - done, 0,
                                 GetData::Float32, data + done);
    }
    if (dirfile->Error() == GD_E_OK && done == count) {
        return true;
    }
    failWriting(field, dirfile->Error() != GD_E_OK
                           ? reasonOf(dirfile->ErrorString())
                           : "only " + std::to_string(done) + " of its " + std::to_string(count) +
                                 " samples were taken");
    return false;
}

bool KstDataset::flush()
{
    if (!dirfile) {
        return !writeFailed;
    }
    if (dirfile->Flush() != GD_E_OK) {
        failWriting("the record", reasonOf(dirfile->ErrorString()));
        return false;
    }
    return true;
}

void KstDataset::failWriting(const std::string& what, const std::string& reason)
{
    lastError = "Cannot write " + what + " of the capture record " + folderText + ": " + reason;
    // One report per record: a failing disk would otherwise flood the log with every sample.
    if (writeFailed) {
        return;
    }
    writeFailed = true;
    // Every file of the record is closed at once; nothing more is written to it.
    if (dirfile) {
        dirfile->Discard();
        dirfile.reset();
    }
    // The fields keep what all of them hold, so that the record reads as one length.
    std::vector<std::string> files = fieldNames;
    if (!indexFieldName.empty()) {
        files.push_back(indexFieldName);
    }
    std::uint64_t held = std::numeric_limits<std::uint64_t>::max();
    for (const std::string& file : files) {
        held = std::min(held, regularFileSize(folderText + file) / SampleBytes);
    }
    if (files.empty()) {
        held = 0;
    }
    for (const std::string& file : files) {
        const std::string path = folderText + file;
        if (regularFileSize(path) > held * SampleBytes) {
            (void)::truncate(path.c_str(), static_cast<off_t>(held * SampleBytes));
        }
    }
    failureText = "The capture record " + folderText +
                  " failed: " + (what == "the record" ? what : "the field " + what) +
                  " could not be written (" + reason + "). " +
                  (held == 0 ? "None of its points was saved."
                             : "The points from sample " + std::to_string(held) +
                                   " on were not saved; each of its fields holds samples 0 to " +
                                   std::to_string(held - 1) + ".");
    if (statusTarget) {
        statusTarget->reportStatus(failureText);
    }
}

void KstDataset::closeDirfile()
{
    if (!dirfile) {
        return;
    }
    if (dirfile->Close() != GD_E_OK) {
        failRecord(libraryError());
        dirfile->Discard();
    }
    dirfile.reset();
}

std::string KstDataset::libraryError() const
{
    std::string text = dirfile ? dirfile->ErrorString() : std::string();
    // The library leaves the name out of some of its texts.
    const std::string unnamed = "(null)";
    const std::string named = "\"" + folderText + "format\"";
    for (std::string::size_type at = text.find(unnamed); at != std::string::npos;
         at = text.find(unnamed, at + named.size())) {
        text.replace(at, unnamed.size(), named);
    }
    return text;
}

void KstDataset::launchPlotter()
{
    std::list<std::string> arguments;
    if (!indexFieldName.empty()) {
        arguments.push_back("-x " + indexFieldName);
    }
    launch(dirfileName, arguments);
}

std::string KstDataset::parentFolder() const
{
    if (dirfileName.empty()) {
        return {};
    }
    Poco::Path path = Poco::Path::forDirectory(dirfileName);
    path.popDirectory();
    return path.toString();
}

bool KstDataset::holdsRecord(const std::string& folder)
{
    if (folder.empty()) {
        return false;
    }
    try {
        return Poco::File(Vyr::AppendSlash(folder) + "format").exists();
    } catch (const Poco::Exception&) {
        return false;
    }
}

void KstDataset::reportPlotterError(const std::string& text)
{
    if (statusTarget) {
        statusTarget->reportStatus(text);
    }
}

void KstDataset::failRecord(const std::string& text)
{
    lastError = text;
    if (!failureText.empty()) {
        return; // said once per record
    }
    failureText = text;
    if (statusTarget) {
        statusTarget->reportStatus(text);
    }
}

bool KstDataset::addField(const std::string& field)
{
    GetData::RawEntry entry(field.c_str(), GetData::Float32, 1, 0);
    dirfile->Add(entry);
    if (dirfile->Error() != GD_E_OK) {
        lastError = libraryError();
        return false;
    }
    return true;
}
