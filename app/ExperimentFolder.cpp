#include "app/ExperimentFolder.h"

#include "app/KstDataset.h"

#include <Poco/Exception.h>
#include <Poco/File.h>

#include <iomanip>
#include <sstream>

std::string ExperimentFolder::checkName(const std::string& name)
{
    if (name.find('/') == std::string::npos && name.find('\\') == std::string::npos &&
        (name.empty() || name[0] != '.')) {
        return {};
    }
    return "Invalid experiment name \"" + name +
           "\": it names the record folder under Data/, so it must not contain \"/\" or \"\\\" "
           "nor begin with \".\".";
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
