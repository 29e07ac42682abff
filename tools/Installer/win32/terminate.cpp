// A GUI program has no console for the runtime's verbose terminate message,
// so it does not need the symbol demangler that message pulls in (~40 KB).
// Defining the handler here keeps the library's one out of the link.
#include <cstdlib>

namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx
