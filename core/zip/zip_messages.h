// The zip component's texts: key, the installer's Portuguese and
// korvan-pack's English (core/os/messages.h says how a template reads).
#pragma once

#include "core/os/messages.h"

namespace korvan::msg {

inline constexpr MessageDef kZipCorrupt{"zip.corrupt", L"zip inválido ou corrompido: {path}",
                                        L"invalid or corrupted zip: {path}"};
inline constexpr MessageDef kZipNoSpace{
    "zip.no_space", L"espaço insuficiente em {dir}: {need:n} MB necessários, {free:n} MB livres",
    L"not enough space on {dir}: {need:n} MB needed, {free:n} MB free"};
inline constexpr MessageDef kZipBadPath{"zip.bad_path", L"caminho inválido dentro do zip: {entry}",
                                        L"invalid path inside the zip: {entry}"};
inline constexpr MessageDef kZipNotOpen{"zip.not_open", L"zip não está aberto",
                                        L"the zip is not open"};
inline constexpr MessageDef kZipEntryMissing{"zip.entry_missing",
                                             L"arquivo não encontrado dentro do zip: {entry}",
                                             L"file not found inside the zip: {entry}"};
inline constexpr MessageDef kZipExtractEntry{"zip.extract_entry", L"falha ao extrair {path} do zip",
                                             L"could not extract {path} from the zip"};
// The volume filled while an entry was written.
inline constexpr MessageDef kZipDiskFull{"zip.disk_full", L"disco cheio ao gravar {path}",
                                         L"disk full while writing {path}"};
// An entry stored with a compression method nothing here decodes.
inline constexpr MessageDef kZipMethod{"zip.method",
                                       L"método de compressão não suportado: {method} em {entry}",
                                       L"unsupported compression method: {method} in {entry}"};
// A folder with files in it where the archive has a file: the player's
// files are never deleted.
inline constexpr MessageDef kZipFolderInTheWay{
    "zip.folder_in_the_way",
    L"a pasta {path} está no lugar de um arquivo do jogo e não está vazia: mova ou apague essa "
    L"pasta e tente de novo",
    L"the folder {path} is where a game file goes and is not empty: move or delete that folder and "
    L"try again"};

// The seal: what the archive at a URL must be (its directory's SHA-256 in
// the URL, each file's in the directory). The hint is for the player: the
// server, not the package or the computer, holds other files.
inline constexpr MessageDef kZipSealDirectory{
    "zip.seal_directory",
    L"o arquivo em {url} não confere com o selo deste instalador: os arquivos no servidor não "
    L"são os que este pacote foi feito para instalar",
    L"the archive at {url} does not match this installer's seal: the files on the server are not "
    L"the ones this package was made to install"};
inline constexpr MessageDef kZipSealFragment{
    "zip.seal_fragment",
    L"o selo no endereço {url} não é um SHA-256 válido: este pacote foi publicado com defeito",
    L"the seal in the address {url} is not a valid SHA-256: this package was published broken"};
inline constexpr MessageDef kZipSealEntry{
    "zip.seal_entry",
    L"o conteúdo de {entry} não confere com o selo do zip: os arquivos não são os que este pacote "
    L"foi feito para instalar",
    L"the contents of {entry} do not match the zip's seal: the files are not the ones this package "
    L"was made to install"};

inline constexpr MessageDef kZipMessages[] = {
    kZipCorrupt,        kZipNoSpace,       kZipBadPath,      kZipNotOpen,
    kZipEntryMissing,   kZipExtractEntry,  kZipDiskFull,     kZipMethod,
    kZipFolderInTheWay, kZipSealDirectory, kZipSealFragment, kZipSealEntry,
};

}  // namespace korvan::msg
