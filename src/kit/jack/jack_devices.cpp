// The device lists (every other client's MIDI ports), the connections our
// ports make to them, and the watch for their clients quitting.
#include <jack/metadata.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <utility>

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
  // Pretty names live in the metadata store, which every server of one user
  // shares: a name set for a port of another server (or given to several
  // ports) may stand on a port it does not belong to. A pretty name that is
  // not unique in the list is not shown; the port's own name is.
  std::vector<std::pair<Device, bool>> found;  // the device, physical
  std::vector<std::string> pretty;
  std::vector<std::string> alias;
  const int aliasSize = jack_port_name_size();
  std::vector<char> alias1(static_cast<std::size_t>(aliasSize));
  std::vector<char> alias2(static_cast<std::size_t>(aliasSize));
  for (const char** n = names; *n != nullptr; ++n) {
    jack_port_t* port = jack_port_by_name(client, *n);
    if (port == nullptr || jack_port_is_mine(client, port)) continue;
    Device device;
    device.port = *n;
    char* value = nullptr;
    char* type = nullptr;
    std::string prettyName;
    if (jack_get_property(jack_port_uuid(port), JACK_METADATA_PRETTY_NAME, &value, &type) == 0 &&
        value != nullptr && value[0] != '\0')
      prettyName = value;
    if (value != nullptr) jack_free(value);
    if (type != nullptr) jack_free(type);
    found.emplace_back(device, (jack_port_flags(port) & JackPortIsPhysical) != 0);
    pretty.push_back(prettyName);
    char* aliases[2] = {alias1.data(), alias2.data()};
    alias1[0] = '\0';
    alias.emplace_back(jack_port_get_aliases(port, aliases) > 0 ? alias1.data() : "");
  }
  for (std::size_t i = 0; i < found.size(); ++i) {
    Device& device = found[i].first;
    std::string shown = pretty[i];
    if (!shown.empty() && std::count(pretty.begin(), pretty.end(), shown) > 1) shown.clear();
    if (shown.empty()) shown = alias[i];
    if (shown.empty()) shown = device.port;
    shown.resize(std::min<std::size_t>(shown.size(), kDeviceNameSize - 1));
    std::memcpy(device.name, shown.c_str(), shown.size() + 1);
    (found[i].second ? devices : virtuals).push_back(device);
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
  const jack_port_t* port = jack_port_by_id(client, id);
  const char* portName = port != nullptr ? jack_port_name(port) : nullptr;
  if (portName == nullptr) return;
  std::lock_guard<std::mutex> lock(watchMutex);
  if (registered != 0) {
    if (inputDeviceGone.load() && watchedInputPort == portName) inputBack.store(true);
    if (outputDeviceGone.load() && watchedOutputPort == portName) outputBack.store(true);
    return;
  }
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

std::string JackKit::devicePortName(bool output, int index) {
  const Device* device =
      output ? impl_->device(impl_->outputs, impl_->outputsListed, JackPortIsInput, index)
             : impl_->device(impl_->inputs, impl_->inputsListed, JackPortIsOutput, index);
  return device != nullptr ? device->port : std::string();
}

}  // namespace quavette::kit::jack
