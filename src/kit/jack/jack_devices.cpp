// The device lists (every other client's MIDI ports), the connections our
// ports make to them, and the watch for their clients quitting.
#include <jack/metadata.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "kit/jack/jack_impl.hpp"

namespace quavette::kit::jack {

// A client that has just registered its port may not be active yet, and
// the server refuses to connect it until then: try for a short while.
int JackKit::Impl::connect(const char* from, const char* to) {
  for (int attempt = 0;; ++attempt) {
    const int result = jack_connect(client, from, to);
    if (result == 0) {
      // The connection joins the server's graph at a cycle boundary: let
      // two periods pass, so that what is sent at once from now on arrives.
      waitCycles(2, 200);
      return result;
    }
    if (result == EEXIST || attempt >= 50 || !alive()) return result;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::vector<Device> JackKit::Impl::list(unsigned long flags) {
  std::vector<Device> devices;
  if (!alive()) return devices;
  const char** names = jack_get_ports(client, nullptr, JACK_DEFAULT_MIDI_TYPE, flags);
  if (names == nullptr) return devices;
  std::vector<Device> virtuals;
  const int aliasSize = jack_port_name_size();
  std::vector<char> alias1(static_cast<std::size_t>(aliasSize));
  std::vector<char> alias2(static_cast<std::size_t>(aliasSize));
  for (const char** n = names; *n != nullptr; ++n) {
    jack_port_t* port = jack_port_by_name(client, *n);
    if (port == nullptr || jack_port_is_mine(client, port)) continue;
    Device device;
    device.port = *n;
    std::string shown = device.port;
    char* value = nullptr;
    char* type = nullptr;
    if (jack_get_property(jack_port_uuid(port), JACK_METADATA_PRETTY_NAME, &value, &type) == 0 &&
        value != nullptr && value[0] != '\0') {
      shown = value;
    } else {
      char* aliases[2] = {alias1.data(), alias2.data()};
      if (jack_port_get_aliases(port, aliases) > 0 && aliases[0][0] != '\0') shown = aliases[0];
    }
    if (value != nullptr) jack_free(value);
    if (type != nullptr) jack_free(type);
    shown.resize(std::min<std::size_t>(shown.size(), kDeviceNameSize - 1));
    std::memcpy(device.name, shown.c_str(), shown.size() + 1);
    ((jack_port_flags(port) & JackPortIsPhysical) != 0 ? devices : virtuals).push_back(device);
  }
  jack_free(names);
  devices.insert(devices.end(), virtuals.begin(), virtuals.end());
  return devices;
}

int JackKit::Impl::describe(std::vector<Device>& devices, bool& listed, unsigned long flags,
                            int index, char (&text)[kDeviceNameSize]) {
  if (index == 0 || !listed) {
    devices = list(flags);
    listed = true;
  }
  if (index < 0 || static_cast<std::size_t>(index) >= devices.size()) return 0;
  std::memcpy(text, devices[static_cast<std::size_t>(index)].name, kDeviceNameSize);
  return 1;
}

const Device* JackKit::Impl::device(std::vector<Device>& devices, bool& listed, unsigned long flags,
                                    int index) {
  if (!listed) {
    devices = list(flags);
    listed = true;
  }
  if (index < 0 || static_cast<std::size_t>(index) >= devices.size()) return nullptr;
  return &devices[static_cast<std::size_t>(index)];
}

void JackKit::Impl::clientRegistration(const char* clientName, int registered) {
  if (registered != 0) return;
  std::lock_guard<std::mutex> lock(watchMutex);
  if (!watchedInputClient.empty() && watchedInputClient == clientName)
    inputDeviceGone.store(true, std::memory_order_release);
  if (!watchedOutputClient.empty() && watchedOutputClient == clientName)
    outputDeviceGone.store(true, std::memory_order_release);
}

void JackKit::Impl::clientRegistrationCallback(const char* name, int registered, void* arg) {
  static_cast<JackKit::Impl*>(arg)->clientRegistration(name, registered);
}

void JackKit::Impl::portRegistration(jack_port_id_t id, int registered) {
  if (registered != 0) return;
  const jack_port_t* port = jack_port_by_id(client, id);
  const char* portName = port != nullptr ? jack_port_name(port) : nullptr;
  if (portName == nullptr) return;
  std::lock_guard<std::mutex> lock(watchMutex);
  if (!watchedInputPort.empty() && watchedInputPort == portName)
    inputDeviceGone.store(true, std::memory_order_release);
  if (!watchedOutputPort.empty() && watchedOutputPort == portName)
    outputDeviceGone.store(true, std::memory_order_release);
}

void JackKit::Impl::portRegistrationCallback(jack_port_id_t port, int registered, void* arg) {
  static_cast<JackKit::Impl*>(arg)->portRegistration(port, registered);
}

int JackKit::GETMIDIINDESCRIPTION(int index, char (&name)[kDeviceNameSize]) {
  return impl_->describe(impl_->inputs, impl_->inputsListed, JackPortIsOutput, index, name);
}

int JackKit::GETMIDIOUTDESCRIPTION(int index, char (&name)[kDeviceNameSize]) {
  return impl_->describe(impl_->outputs, impl_->outputsListed, JackPortIsInput, index, name);
}

}  // namespace quavette::kit::jack
