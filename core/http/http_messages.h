// The HTTP component's texts: key, the installer's Portuguese and
// korvan-pack's English (core/os/messages.h says how a template reads).
#pragma once

#include "core/os/messages.h"

namespace korvan::msg {

// Each entry holds a key, the Portuguese text and the English text. A {name} in braces is filled
// by name; {name:n} takes a number, as resumeLine fills {mb:n} through num().
inline constexpr MessageDef kHttpNoSession{"http.no_session", L"sessão HTTP não inicializada",
                                           L"HTTP session not initialised"};
inline constexpr MessageDef kHttpInvalidUrl{"http.invalid_url", L"URL inválida: {url}",
                                            L"invalid URL: {url}"};
inline constexpr MessageDef kHttpConnect{"http.connect", L"falha ao conectar em {host}",
                                         L"could not connect to {host}"};
inline constexpr MessageDef kHttpRequest{"http.request", L"falha ao criar requisição",
                                         L"could not create the request"};
inline constexpr MessageDef kHttpHeaders{"http.headers", L"falha ao adicionar cabeçalhos",
                                         L"could not add the request headers"};
inline constexpr MessageDef kHttpSend{"http.send", L"falha na requisição HTTP",
                                      L"the HTTP request failed"};
inline constexpr MessageDef kHttpRedirects{"http.redirects", L"muitos redirects em {url}",
                                           L"too many redirects at {url}"};
inline constexpr MessageDef kHttpNoLocation{"http.redirect_no_location",
                                            L"redirect sem Location em {url}",
                                            L"redirect without Location at {url}"};
inline constexpr MessageDef kHttpReadResponse{"http.read_response", L"erro lendo resposta HTTP",
                                              L"error reading the HTTP response"};
// FileSink::breakOff passes this to breakMessage when a download body breaks off, after flushing
// the bytes that arrived before the break.
inline constexpr MessageDef kHttpReadDownload{"http.read_download", L"erro lendo dados do download",
                                              L"error reading the download data"};
inline constexpr MessageDef kHttpReadBody{"http.read_body", L"erro lendo dados",
                                          L"error reading data"};
// FileSink's flush fills {path} with the target file when a block's write fails or writes fewer
// bytes than asked. It attaches the system's cause.
inline constexpr MessageDef kHttpWrite{"http.write", L"erro gravando {path}",
                                       L"error writing {path}"};
inline constexpr MessageDef kHttpStatus{"http.status", L"HTTP {status:n} em {url}",
                                        L"HTTP {status:n} at {url}"};
// resumeLine fills {mb} with the bytes kept shifted right by 20, so whole MiB rounded down:
// 3,670,016 bytes (3.5 MiB) prints 3. The download loop logs this line only before a
// backoff-delayed resume, never after a pause at the gate.
inline constexpr MessageDef kDownloadResume{
    "download.resume", L"  Conexão interrompida; retomando a partir de {mb:n} MB...",
    L"  Connection interrupted; resuming from {mb:n} MB..."};
// An answer in a content coding (gzip, ...) though identity was asked for.
inline constexpr MessageDef kHttpEncoded{
    "http.encoded", L"o servidor enviou o arquivo compactado ({encoding}): {url}",
    L"the server sent the file compressed ({encoding}): {url}"};

// Holds every text defined above, each exactly once, fifteen entries in all.
inline constexpr MessageDef kHttpMessages[] = {
    kHttpNoSession, kHttpInvalidUrl, kHttpConnect,    kHttpRequest,      kHttpHeaders,
    kHttpSend,      kHttpRedirects,  kHttpNoLocation, kHttpReadResponse, kHttpReadDownload,
    kHttpReadBody,  kHttpWrite,      kHttpStatus,     kDownloadResume,   kHttpEncoded,
};

}  // namespace korvan::msg
