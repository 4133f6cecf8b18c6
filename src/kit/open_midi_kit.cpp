// The choice of the backend at start. Each backend that is built in has one
// row below; the default takes the first row whose probe answers.
#include <array>
#include <string>

#include "kit/midi_kit.hpp"
#include "kit/virtual/virtual_kit.hpp"
#ifdef QUAVETTE_HAVE_JACK
#include "kit/jack/jack_kit.hpp"
#endif
#ifdef QUAVETTE_HAVE_ALSA
#include "kit/alsa/alsa_kit.hpp"
#endif

// Backends register here: one include and one row of kBackends each, under
// the definition their CMake target sets (QUAVETTE_HAVE_JACK, ...).

namespace quavette::kit {

namespace {

struct Backend {
  std::string_view name;
  // True when the backend can be used here (a server answers, a device opens).
  bool (*answers)();
  // The backend, or null with *error set.
  std::unique_ptr<MidiKit> (*open)(std::string* error);
};

std::unique_ptr<MidiKit> openVirtual(std::string* /*error*/) {
  return std::make_unique<VirtualMidiKit>();
}

constexpr Backend kBackends[] = {
#ifdef QUAVETTE_HAVE_JACK
    {"jack", jack::serverAnswers, jack::openJackKit},
#endif
#ifdef QUAVETTE_HAVE_ALSA
    {"alsa", alsa::sequencerOpens, alsa::openAlsaKit},
#endif
    {"virtual", [] { return true; }, openVirtual},
};

}  // namespace

std::string backendNames() {
  std::string names;
  for (const Backend& backend : kBackends) {
    if (!names.empty()) names += ", ";
    names += backend.name;
  }
  return names;
}

bool isBackendName(std::string_view name) {
  for (const Backend& backend : kBackends)
    if (backend.name == name) return true;
  return false;
}

bool backendAnswers(std::string_view name) {
  for (const Backend& backend : kBackends)
    if (backend.name == name) return backend.answers();
  return false;
}

std::unique_ptr<MidiKit> openMidiKit(std::string_view name, std::string* error) {
  for (const Backend& backend : kBackends) {
    if (name.empty() ? !backend.answers() : backend.name != name) continue;
    std::string why;
    std::unique_ptr<MidiKit> kit = backend.open(&why);
    if (kit != nullptr) return kit;
    if (!name.empty()) {
      *error = "cannot start the " + std::string(backend.name) + " MIDI backend" +
               (why.empty() ? std::string() : ": " + why);
      return nullptr;
    }
  }
  *error = name.empty() ? "no MIDI backend could start"
                        : "unknown MIDI backend '" + std::string(name) +
                              "' (built in: " + backendNames() + ")";
  return nullptr;
}

}  // namespace quavette::kit
