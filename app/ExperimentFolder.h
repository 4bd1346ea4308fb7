#pragma once

#include <string>

/// The folder layout of an experiment's records, relative to the working folder:
/// "Data/" + name + index (at least three digits) + "/", holding the dirfiles "Async/"
/// and "Sync/" and the settings copy "Config.ini". The name must stay one folder name
/// under "Data/", so checkName() is asked before any of it is created.
class ExperimentFolder
{
public:
    /// An empty text when name can name an experiment folder, else a message for the user:
    /// a name with "/" or "\", or one that begins with "." (".", ".." and hidden folders),
    /// would leave "Data/" or hide the record; a name too long for a folder name with its
    /// index is said to be so. A long name is quoted cut short.
    static std::string checkName(const std::string& name);

    /// "Data/Test000/" for the name "Test" and index 0; with subFolder "Async",
    /// "Data/Test000/Async/". An empty text when checkName refuses the name.
    static std::string path(const std::string& name, int index, const std::string& subFolder = {});

    /// Whether the experiment folder already holds a record a new capture would overwrite:
    /// a dirfile in "Async" or "Sync", or "Config.ini".
    static bool holdsRecord(const std::string& name, int index);

    /// Makes the experiment folder with its "Async/" and "Sync/" folders and checks that
    /// files can be made in each: an empty text when they can, else a message for the user
    /// with the reason (a read-only "Data/", a name too long for the file system, a file in
    /// the way).
    static std::string prepare(const std::string& name, int index);

    /// Removes the experiment folder (path's result) and its "Async/" and "Sync/" folders
    /// when they hold nothing; true when the experiment folder is gone then.
    static bool removeEmpty(const std::string& folder);
};
