#include "app/ExperimentFolder.h"

#include "app/KstDataset.h"

#include <Poco/Exception.h>
#include <Poco/File.h>

#include <unistd.h>

#include <iomanip>
#include <sstream>

namespace {

/// The name as a message quotes it: a long one cut, so that the message fits a box.
std::string quoted(const std::string& name)
{
    constexpr std::size_t shown = 40;
    if (name.size() <= shown) {
        return "\"" + name + "\"";
    }
    std::size_t cut = shown;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) {
        --cut; // not inside a UTF-8 character
    }
    return "\"" + name.substr(0, cut) + "...\"";
}

// A folder name holds at most this many bytes on the file systems of this platform.
constexpr std::size_t FolderNameBytes = 255;
constexpr std::size_t IndexDigits = 3;

} // namespace

std::string ExperimentFolder::checkName(const std::string& name)
{
    if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos ||
        (!name.empty() && name[0] == '.')) {
        return "Invalid experiment name " + quoted(name) +
               ": it names the record folder under Data/, so it must not contain \"/\" or "
               "\"\\\" nor begin with \".\".";
    }
    if (name.size() + IndexDigits > FolderNameBytes) {
        return "The experiment name " + quoted(name) + " is too long: with its index it names " +
               "the record folder, whose name holds at most " + std::to_string(FolderNameBytes) +
               " bytes, so the name may have " + std::to_string(FolderNameBytes - IndexDigits) +
               " (it has " + std::to_string(name.size()) + ").";
    }
    return {};
}

std::string ExperimentFolder::path(const std::string& name, int index, const std::string& subFolder)
{
    if (!checkName(name).empty()) {
        return {};
    }
    std::ostringstream text;
    text << "Data/" << name << std::setw(3) << std::setfill('0') << index << '/';
    if (!subFolder.empty()) {
        text << subFolder << '/';
    }
    return text.str();
}

bool ExperimentFolder::holdsRecord(const std::string& name, int index)
{
    const std::string folder = path(name, index);
    if (folder.empty()) {
        return false;
    }
    if (KstDataset::holdsRecord(folder + "Async/") || KstDataset::holdsRecord(folder + "Sync/")) {
        return true;
    }
    try {
        return Poco::File(folder + "Config.ini").exists();
    } catch (const Poco::Exception&) {
        return false;
    }
}

std::string ExperimentFolder::prepare(const std::string& name, int index)
{
    const std::string folder = path(name, index);
    if (folder.empty()) {
        return checkName(name);
    }
    for (const char* sub : {"", "Async/", "Sync/"}) {
        const std::string where = folder + sub;
        try {
            Poco::File(where).createDirectories();
            // Making a file is the one sure test of the right to write there.
            Poco::File probe(where + ".write-check");
            probe.createFile();
            probe.remove();
        } catch (const Poco::Exception& e) {
            return "Cannot make the capture records in \"" + where + "\": " + e.displayText() +
                   ". Nothing was started.";
        }
    }
    return {};
}

bool ExperimentFolder::removeEmpty(const std::string& folder)
{
    if (folder.empty()) {
        return false;
    }
    // A folder that holds anything stays: rmdir takes only empty ones.
    for (const char* sub : {"Async/", "Sync/", ""}) {
        (void)::rmdir((folder + sub).c_str());
    }
    try {
        return !Poco::File(folder).exists();
    } catch (const Poco::Exception&) {
        return false;
    }
}
