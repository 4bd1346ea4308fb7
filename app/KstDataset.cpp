#include "app/KstDataset.h"

#include "app/KstGraph.h"
#include "framework/core/FilePath.h"
#include "framework/core/StringUtil.h"

#include <getdata/dirfile.h>

#include <Poco/Exception.h>
#include <Poco/File.h>
#include <Poco/Path.h>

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
    const std::string text = Vyr::AppendSlash(folder);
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
    if (dirfile->Error() != GD_E_OK) {
        failRecord(dirfile->ErrorString());
        return false;
    }
    for (const std::string& field : fieldNames) {
        if (!addField(field)) {
            return false;
        }
    }
    if (!indexFieldName.empty()) {
        if (!addField(indexFieldName)) {
            return false;
        }
        // Returns a new entry of the reference field, owned by the caller.
        std::unique_ptr<GetData::RawEntry> reference(dirfile->Reference(indexFieldName.c_str()));
        if (dirfile->Error() != GD_E_OK) {
            failRecord(dirfile->ErrorString());
            return false;
        }
    }
    dirfile->Flush();
    if (dirfile->Error() != GD_E_OK) {
        failRecord(dirfile->ErrorString());
        return false;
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
    dirfile->PutData(field, static_cast<gd_off64_t>(first), 0, count, 0, GetData::Float32, data);
    if (dirfile->Error() == GD_E_OK) {
        return true;
    }
    lastError = dirfile->ErrorString();
    // One report per record: a failing disk would otherwise flood the log with every sample.
    if (!writeFailed) {
        writeFailed = true;
        if (statusTarget) {
            statusTarget->reportStatus("Cannot write the capture record " + dirfileName + ": " +
                                       lastError + "; its data from sample " +
                                       std::to_string(first) + " on were not saved.");
        }
    }
    return false;
}

void KstDataset::closeDirfile()
{
    if (!dirfile) {
        return;
    }
    if (dirfile->Close() != GD_E_OK) {
        failRecord(dirfile->ErrorString());
    }
    dirfile.reset();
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
    if (statusTarget) {
        statusTarget->reportStatus(text);
    }
}

bool KstDataset::addField(const std::string& field)
{
    GetData::RawEntry entry(field.c_str(), GetData::Float32, 1, 0);
    dirfile->Add(entry);
    if (dirfile->Error() != GD_E_OK) {
        failRecord(dirfile->ErrorString());
        return false;
    }
    return true;
}
