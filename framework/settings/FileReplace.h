// Replacing a settings file without ever leaving it half written.
#pragma once

#include <string>

namespace Vyr {

/// Writes `content` into a new file beside `path`, flushes it to disk and renames it over
/// `path`, so a full disk or a crash leaves either the old file or the new one, never a
/// truncated one. An existing file keeps its permission bits; a symbolic link at `path`
/// stays a link and its target is replaced. Temporary files of earlier saves of the same
/// file whose process is gone are removed first (traced). On failure the temporary file
/// is removed, `path` is untouched, `error` says what failed and false comes back.
bool ReplaceFileContents(const std::string& path, const std::string& content, std::string& error);

} // namespace Vyr
