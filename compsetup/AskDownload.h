// The need-download question (NEED_DOWNLOAD_DLG): how to obtain the missing
// components.
#pragma once

#include <string>

namespace sx {

// Shows the question (line breaks as stored "\n") with the first choice
// selected. Returns 0 (Cancel, Esc, close box), 1 (download automatically),
// 2 (download manually) or 3 (use local files).
int ShowNeedDownloadDlg(const std::string& question);

}  // namespace sx
