// The texts of the file layer and shortcuts: key, the installer's Portuguese
// and korvan-pack's English (messages.h says how a template reads).
#pragma once

#include "core/os/messages.h"

namespace korvan::msg {

inline constexpr MessageDef kFileOpen{"file.open", L"não foi possível abrir {path}",
                                      L"could not open {path}"};
inline constexpr MessageDef kFileCreate{"file.create", L"não foi possível criar {path}",
                                        L"could not create {path}"};
inline constexpr MessageDef kShortcutSave{"shortcut.save", L"falha ao salvar o atalho em {path}",
                                          L"could not save the shortcut at {path}"};
inline constexpr MessageDef kShortcutCom{"shortcut.com", L"falha ao criar IShellLink",
                                         L"could not create the shortcut object"};

inline constexpr MessageDef kOsMessages[] = {kFileOpen, kFileCreate, kShortcutSave, kShortcutCom};

}  // namespace korvan::msg
