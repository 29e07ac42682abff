// korvan-pack's own texts, from composing a package: key, Portuguese (the
// composing code's callers in the installer's language) and the English
// korvan-pack prints (core/os/messages.h says how a template reads).
#pragma once

#include "core/os/messages.h"

namespace korvan::msg {

inline constexpr MessageDef kPackFooterWrite{"pack.footer_write",
                                             L"falha ao escrever o rodapé do instalador",
                                             L"could not write the installer footer"};
inline constexpr MessageDef kPackCopyWrite{"pack.copy_write", L"falha ao escrever durante a cópia",
                                           L"write failure while copying"};
inline constexpr MessageDef kPackStubOpen{"pack.stub_open", L"não foi possível abrir o stub {path}",
                                          L"could not open the stub {path}"};
inline constexpr MessageDef kPackStubSize{"pack.stub_size",
                                          L"não foi possível ler o tamanho do stub",
                                          L"could not read the size of the stub"};
inline constexpr MessageDef kPackZipSize{"pack.zip_size", L"não foi possível ler o tamanho do zip",
                                         L"could not read the size of the zip"};

inline constexpr MessageDef kPackMessages[] = {kPackFooterWrite, kPackCopyWrite, kPackStubOpen,
                                               kPackStubSize, kPackZipSize};

}  // namespace korvan::msg
