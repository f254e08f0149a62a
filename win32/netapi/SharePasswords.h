// How a 9x-family image keeps the passwords of a share: in the values "Parm1enc" (full access)
// and "Parm2enc" (read only) of its key under LanMan, never as clear text. Windows 9x itself
// keeps them only obscured, not encrypted; the layer does no more and no less: the bytes are the
// password combined with a stream drawn from the share's name, so the same password looks
// different under each share and no name or password needs to be known in advance.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "win32/types.h"

namespace win32 {

std::vector<BYTE> ObscurePassword(std::string_view share, std::string_view password);
std::string RevealPassword(std::string_view share, const std::vector<BYTE>& stored);

}  // namespace win32
