// libFuzzer target: the SETUP.INS parser on any bytes. Checks that the
// result is one of the script results and that the tables kept their cuts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "setup/install_script.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const setup::SystemDirs dirs{"C:\\WINDOWS", "C:\\WINDOWS\\SYSTEM"};
  static setup::InstallScript script;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const int result = setup::parseInstallScript(text, dirs, script);
  if (result < 0 || result > setup::kScriptUtf16 || result == 1 || result == 2) std::abort();
  if (script.title.size() > setup::kTextLength || script.originPath.size() > setup::kPathLength ||
      script.group.groupPath.size() > setup::kPathLength)
    std::abort();
  for (const auto& f : script.files)
    if (f.file.size() > setup::kNameLength || f.dir.size() > setup::kPathLength) std::abort();
  for (const auto& i : script.icons)
    if (i.title.size() > setup::kTitleLength) std::abort();
  return 0;
}
