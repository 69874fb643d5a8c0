#pragma once
// File and folder names as the file system holds them (bytes, in the encoding that the user's
// session names for file names), as the user reads them and as the pages keep them.
//
// The pages carry only UTF-8 text: a name whose bytes are no UTF-8 would reach them with its
// odd bytes replaced, and could be neither shown nor found again.

#include <filesystem>
#include <string>

namespace vellorin::platform {

// The path as the user reads it: its bytes read in the file-name encoding of the session
// (G_FILENAME_ENCODING, else UTF-8); a byte that cannot be read so shows as U+FFFD.
std::string display_name(const std::filesystem::path& path);

// A folder as text that keeps it exactly: its path as it is when that is UTF-8 (as folders
// were always kept), else its file URI ("file:///home/u/shots-%E4"), the bytes that are no
// UTF-8 written as %XX.
std::string folder_text(const std::filesystem::path& folder);

// The folder that folder_text wrote, or a plain path; an empty path for a file URI that
// cannot be read.
std::filesystem::path folder_from_text(const std::string& text);

}  // namespace vellorin::platform
