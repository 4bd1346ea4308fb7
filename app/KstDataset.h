#pragma once

#include "app/CaptureChannel.h"
#include "app/KstPlot.h"

#include <memory>
#include <string>
#include <vector>

namespace GetData {
class Dirfile;
}

class KstGraph;

/// One capture record: a dirfile with one RAW FLOAT32 field (1 sample per frame) per
/// channel, named SanitizeFileName(name + "_(" + unit + ")"), plus an index field only when
/// the index channel has a unit. Owns the dirfile object; errors go to lastError and, for
/// opening and adding fields, to the status target.
///
/// A record that cannot be written any more (a full disk) fails at once and whole: every
/// file of it is closed, its fields are cut to the samples all of them hold, and failure()
/// says once, through the status target, which record failed, why (the field named, the
/// system's reason) and from which sample on its points were not saved. Later writes to
/// it are ignored. Texts of the dirfile library name the record, never "(null)".
class KstDataset : public KstPlot
{
public:
    explicit KstDataset(KstGraph* statusTarget);
    ~KstDataset() override;

    /// Recomputes the field names of the channels and of the index channel; an open
    /// dirfile is left as it is.
    virtual void setChannels(const CaptureChannel& indexChannel,
                             const std::vector<CaptureChannel>& channels);

    /// Creates folder and its missing parents and a new dirfile in it with the fields of
    /// the channels. A folder that already holds a dirfile is emptied only when overwrite
    /// is true (the user confirmed it); otherwise the open is refused. A folder with a ".."
    /// component is refused as well. Returns whether the record is ready for writing.
    bool openDirfile(const std::string& folder, bool overwrite = false);

    /// Writes count samples of field from frame first (flushed by the close). False, without
    /// error text, when no dirfile object exists; false with lastError on a write error.
    bool putData(const char* field, size_t first, const float* data, size_t count);

    /// Closes the dirfile; dirfileName still names it.
    void closeDirfile();

    /// Puts what the fields hold on the disk and closes their files until the next write;
    /// false when the record failed (then as a write failure, above).
    bool flush();

    /// Whether the record opened last failed, at its open or since; failure() says how.
    bool failed() const { return !failureText.empty(); }
    const std::string& failure() const { return failureText; }

    /// Starts the plotting program on the last record opened.
    void launchPlotter();

    std::string name() const { return dirfileName; }
    bool isOpen() const { return dirfile != nullptr; }
    /// The folder above the record's folder: the experiment folder of an Async or Sync record.
    std::string parentFolder() const;

    const std::string& error() const { return lastError; }
    const std::vector<std::string>& fields() const { return fieldNames; }
    const std::string& indexField() const { return indexFieldName; }

    /// Whether folder holds a dirfile (its format file).
    static bool holdsRecord(const std::string& folder);

protected:
    void reportPlotterError(const std::string& text) override;
    /// A failure of the record's open or close: lastError and the status target, once per
    /// record.
    void failRecord(const std::string& text);
    /// A write or flush of what (a field, or the record) failed for reason: the record ends
    /// whole (see the class comment).
    void failWriting(const std::string& what, const std::string& reason);
    /// The library's last error text with the record's folder where it names no file.
    std::string libraryError() const;

    KstGraph* statusTarget;
    std::unique_ptr<GetData::Dirfile> dirfile;
    std::string lastError;
    std::string dirfileName;
    std::vector<std::string> fieldNames;
    std::string indexFieldName;
    bool writeFailed = false;
    /// The folder of the record being opened or open, ending in "/".
    std::string folderText;
    std::string failureText;

private:
    bool addField(const std::string& field);
};
