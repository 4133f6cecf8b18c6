/*
 * Finds the module's path from the running executable's own link, opens it and looks up one
 * symbol; each failing step fills `why` and returns null.
 */
#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>

#include "setup/fltk_forms.hpp"

namespace setup {

RunForms loadForms(std::string& why) {
  char self[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) {
    why = std::string("cannot find the setup program: ") + std::strerror(errno);
    return nullptr;
  }
  std::string path(self, static_cast<std::size_t>(n));
  // Keeps the slash, so /opt/app/setup becomes /opt/app/ before the module name is added. The
  // string takes exactly n bytes because readlink writes no terminating NUL.
  path.erase(path.rfind('/') + 1);
  path += kFormsModule;
  // An absolute path: dlopen then searches nothing. The module stays loaded
  // until the program ends.
  void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    why = ::dlerror();
    return nullptr;
  }
  void* entry = ::dlsym(module, kFormsEntry);
  if (entry == nullptr) {
    why = ::dlerror();
    return nullptr;
  }
  return reinterpret_cast<RunForms>(entry);
}

}  // namespace setup
