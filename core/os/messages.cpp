/*
 * Turns message definitions into text and back. formatMessage fills a definition's template
 * placeholders from named arguments. recognizeMessage takes finished text and tries each kTable
 * definition in order, fitting the text against the template's literal runs and placeholders with
 * backtracking. The first definition that fits gives the key and the argument values. An argument
 * of the inner kind is recognized again the same way, so messages nest; text that fits no
 * definition comes back with only its text set.
 */
#include "core/os/messages.h"

#include <iterator>

namespace korvan {

namespace {

using namespace msg;

// Recognition takes the first definition that fits: one whose text could
// also fit a later one must come first (the table test proves each is read
// back as itself).
constexpr MessageDef kTable[] = {
    kFileOpen, kFileCreate, kShortcutSave, kShortcutCom,
    kHttpNoSession, kHttpInvalidUrl, kHttpConnect, kHttpRequest, kHttpHeaders, kHttpSend,
    kHttpRedirects, kHttpNoLocation, kHttpReadResponse, kHttpReadDownload, kHttpReadBody,
    kHttpWrite, kHttpStatus, kDownloadResume, kHttpEncoded,
    kPackageBadOffset, kPackageReadCopy,
    kZipCorrupt, kZipNoSpace, kZipBadPath, kZipNotOpen, kZipEntryMissing, kZipExtractEntry,
    kZipDiskFull, kZipMethod, kZipFolderInTheWay,
    kZipSealDirectory, kZipSealFragment, kZipSealEntry,
    kStatusDownloadMain, kStatusDownloadSound, kStatusPrepareEmbedded, kStatusExtract,
    kStatusShortcuts, kDownloadStart, kDownloadSize, kDownloadDone, kDownloadKept, kExtractEntry, kExtractDone,
    kShortcutNoLauncher, kShortcutDesktopFailed, kShortcutMenuFailed, kShortcutDesktopOk,
    kShortcutDesktopNot, kShortcutMenuOk, kShortcutMenuNot,
    kFailDownload, kFailExtract, kFailEmbedded, kFailBusy, kDoneOk,
};

// A template cut into its literal runs and the arguments between them:
// literals[i] comes before args[i]; the last literal ends the text.
struct Placeholder {
  std::string name;
  MessageArg::Kind kind = MessageArg::Text;
};
struct Pattern {
  std::vector<std::wstring_view> literals;
  std::vector<Placeholder> args;
};

// Traced: "Saved {path} ({size:n})" gives the literals "Saved ", " (" and ")", with path as text
// and size as a number.
Pattern parse(std::wstring_view pt) {
  Pattern p;
  size_t start = 0;
  for (;;) {
    const size_t open = pt.find(L'{', start);
    // A '{' with no '}' after it ends the placeholders, and the rest, brace included, becomes the
    // last literal.
    const size_t close = open == std::wstring_view::npos ? open : pt.find(L'}', open);
    if (close == std::wstring_view::npos) break;
    p.literals.push_back(pt.substr(start, open - start));
    const std::wstring_view inside = pt.substr(open + 1, close - open - 1);
    const size_t colon = inside.find(L':');
    Placeholder arg;
    // Each wide character is narrowed by a cast to build the name.
    for (wchar_t c : inside.substr(0, colon)) arg.name.push_back(static_cast<char>(c));
    if (colon != std::wstring_view::npos) {
      const std::wstring_view kind = inside.substr(colon + 1);
      // Only "n" and "m" select a kind; any other suffix falls back to text.
      arg.kind = kind == L"n" ? MessageArg::Number : kind == L"m" ? MessageArg::Inner : MessageArg::Text;
    }
    p.args.push_back(std::move(arg));
    start = close + 1;
  }
  p.literals.push_back(pt.substr(start));
  return p;
}

bool isNumber(std::wstring_view value) {
  if (value.empty() || value.size() > 19) return false;
  for (wchar_t c : value)
    if (c < L'0' || c > L'9') return false;
  return true;
}

// Fits args[i..] and the literals after them to text[pos..]; a text argument
// takes the shortest run that lets the rest fit.
bool fit(const Pattern& p, size_t i, std::wstring_view text, size_t pos,
         std::vector<std::wstring_view>* values) {
  // Traced: for "a{x}-{y}" and the text "a1-2-3", x is first tried up to the first "-" and takes
  // "1", and the last argument y takes "2-3".
  const std::wstring_view literal = p.literals[i + 1];
  const std::wstring_view rest = text.substr(pos);
  const bool last = i + 1 == p.args.size();
  const auto accept = [&](size_t length) {
    const std::wstring_view value = rest.substr(0, length);
    // A number argument that gets non-digits rejects this length, so the search moves on to the
    // next place the literal occurs.
    if (p.args[i].kind == MessageArg::Number && !isNumber(value)) return false;
    (*values)[i] = value;
    return last || fit(p, i + 1, text, pos + length + literal.size(), values);
  };
  // The last argument's literal must sit exactly at the end of the text, so its value is
  // everything before that suffix.
  if (last) {
    return rest.size() >= literal.size() && rest.substr(rest.size() - literal.size()) == literal &&
           accept(rest.size() - literal.size());
  }
  // An empty literal between two arguments is found at position 0 first, so the earlier argument
  // is tried empty.
  for (size_t at = rest.find(literal); at != std::wstring_view::npos; at = rest.find(literal, at + 1))
    if (accept(at)) return true;
  return false;
}

bool fitDefinition(const MessageDef& def, const Pattern& p, std::wstring_view text, Message* out) {
  const std::wstring_view lead = p.literals.front();
  // The leading literal must open the text; a definition with no placeholders must equal it
  // exactly.
  if (text.substr(0, lead.size()) != lead) return false;
  std::vector<std::wstring_view> values(p.args.size());
  if (p.args.empty()) {
    if (text != lead) return false;
  } else if (!fit(p, 0, text, lead.size(), &values)) {
    return false;
  }
  out->key = def.key;
  out->text = text;
  out->args.clear();
  for (size_t i = 0; i < p.args.size(); ++i) {
    MessageArg arg;
    arg.name = p.args[i].name;
    arg.kind = p.args[i].kind;
    arg.value = values[i];
    // An inner value is recognized again; if it fits no definition, it is kept with only its text.
    if (arg.kind == MessageArg::Inner) arg.inner.push_back(recognizeMessage(values[i]));
    out->args.push_back(std::move(arg));
  }
  return true;
}

}  // namespace

std::span<const MessageDef> messageTable() { return kTable; }

std::wstring formatMessage(const MessageDef& def, MessageArgs args) {
  const Pattern p = parse(def.pt);
  std::wstring text(p.literals.front());
  for (size_t i = 0; i < p.args.size(); ++i) {
    // Arguments are matched by name, the first of equal names winning. A placeholder with no
    // argument leaves nothing between its literals, and arguments that no placeholder names are
    // ignored.
    for (const auto& [name, value] : args)
      if (name == p.args[i].name) {
        text += value;
        break;
      }
    text += p.literals[i + 1];
  }
  return text;
}

Message recognizeMessage(std::wstring_view text) {
  // Parsed once, on first use, and kept in the same order as kTable so the indexes match.
  static const std::vector<Pattern> patterns = [] {
    std::vector<Pattern> all;
    for (const MessageDef& def : kTable) all.push_back(parse(def.pt));
    return all;
  }();
  Message m;
  for (size_t i = 0; i < std::size(kTable); ++i)
    if (fitDefinition(kTable[i], patterns[i], text, &m)) return m;
  // No definition fits: fitDefinition writes nothing on failure, so the key stays as a default
  // Message has it and there are no arguments.
  m.text = text;
  return m;
}

}  // namespace korvan
