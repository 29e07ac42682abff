// The package component's texts: key, the installer's Portuguese and
// korvan-pack's English (core/os/messages.h says how a template reads).
#pragma once

#include "core/os/messages.h"

namespace korvan::msg {

inline constexpr MessageDef kPackageBadOffset{"package.bad_offset",
                                              L"deslocamento do zip embutido inválido",
                                              L"invalid offset of the embedded zip"};
inline constexpr MessageDef kPackageReadCopy{"package.read_copy", L"falha ao ler durante a cópia",
                                             L"read failure while copying"};

inline constexpr MessageDef kPackageMessages[] = {kPackageBadOffset, kPackageReadCopy};

}  // namespace korvan::msg
