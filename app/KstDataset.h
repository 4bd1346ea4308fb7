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
    void failRecord(const std::string& text);

    KstGraph* statusTarget;
    std::unique_ptr<GetData::Dirfile> dirfile;
    std::string lastError;
    std::string dirfileName;
    std::vector<std::string> fieldNames;
    std::string indexFieldName;
    bool writeFailed = false;

private:
    bool addField(const std::string& field);
};
