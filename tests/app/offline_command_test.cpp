// quavette offline from the outside: exit status, what reaches standard
// output and standard error, and the written file read back by the kit's
// reader and by mido.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "transport/transport_support.hpp"

namespace quavette::transport {
namespace {

using namespace testing;
using kit::MidiEvent;

struct Outcome {
  int status = -1;
  std::string out, err;
};

// s in single quotes for the shell.
std::string quoted(const std::string& s) {
  std::string q(1, '\'');
  for (char c : s) {
    if (c == '\'') {
      q.append("'\\''");
    } else {
      q.push_back(c);
    }
  }
  q.push_back('\'');
  return q;
}

struct Command {
  TempDir dir;

  Outcome run(const std::vector<std::string>& args) const {
    std::string line = quoted(QUAVETTE_BINARY);
    line.append(" offline");
    for (const std::string& a : args) line.append(" ").append(quoted(a));
    line.append(" >").append(quoted(dir.file("stdout")));
    line.append(" 2>").append(quoted(dir.file("stderr"))).append(" </dev/null");
    Outcome r;
    const int raw = std::system(line.c_str());
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = readBytes(dir.file("stdout"));
    r.err = readBytes(dir.file("stderr"));
    return r;
  }
  std::string effect(const char* name) const {
    return std::string(QUAVETTE_TRANSPORT_FIXTURES) + "/" + name;
  }
  std::string mido(const std::string& path) const {
    std::string line = "/usr/bin/python3 ";
    line.append(quoted(QUAVETTE_MIDO_DUMP)).append(" ").append(quoted(path));
    line.append(" >").append(quoted(dir.file("mido"))).append(" 2>&1");
    if (std::system(line.c_str()) != 0) return "mido failed: " + readBytes(dir.file("mido"));
    return readBytes(dir.file("mido"));
  }
};

const std::vector<MidiEvent> kSource = {
    {0, 0x00, 0x07, 0xA1, 0x20},  // tempo: dropped, the effect has no MAPPER
    {0, 0x90, 60, 100, 0},
    {480, 0x80, 60, 0, 0},
};

TEST(OfflineCommand, RunsTheEffectAndWritesTheResult) {
  const struct {
    bool saveInput;
    std::string out;
    std::vector<MidiEvent> written;
    std::string mido;
  } cases[] = {
      {false,
       "Initial Midi Events number : 3\nTotal Midi Events after run : 4\n",
       {{0, 0x90, 60, 100, 0},
        {240, 0x90, 72, 100, 0},
        {240, 0x80, 60, 0, 0},
        {240, 0x80, 72, 0, 0}},
       "0 480 1\n0 144 60 100\n240 144 72 100\n240 128 60 0\n240 128 72 0\n0 meta end_of_track\n"},
      {true,
       "Initial Midi Events number : 3\nTotal Midi Events after run : 6\n",
       {{0, 0x90, 60, 100, 0},
        {0, 0x90, 60, 100, 0},
        {240, 0x90, 72, 100, 0},
        {240, 0x80, 60, 0, 0},
        {0, 0x80, 60, 0, 0},
        {240, 0x80, 72, 0, 0}},
       "0 480 1\n0 144 60 100\n0 144 60 100\n240 144 72 100\n240 128 60 0\n0 128 60 0\n"
       "240 128 72 0\n0 meta end_of_track\n"},
  };
  for (const auto& c : cases) {
    Command cmd;
    const std::string input = cmd.dir.file("in.mid"), output = cmd.dir.file("out.mid");
    writeEvents(input, kSource);
    std::vector<std::string> args = {cmd.effect("octave_echo.mpl"), input, "-o", output};
    if (c.saveInput) args.push_back("--save-input");
    const Outcome r = cmd.run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, "");  // no progress bar: standard error is not a terminal
    EXPECT_EQ(readEvents(output), c.written);
    EXPECT_EQ(cmd.mido(output), c.mido);
  }
}

TEST(OfflineCommand, FailuresExitNonZeroWithAMessage) {
  Command cmd;
  const std::string input = cmd.dir.file("in.mid"), output = cmd.dir.file("out.mid");
  const std::string garbage = cmd.dir.file("garbage.mid"), noMain = cmd.dir.file("nomain.mpl");
  writeEvents(input, kSource);
  writeBytes(garbage, "MThd but not really");
  writeBytes(noMain, "# no MAIN label\nLABEL INIT\nOUTMIDI\n");
  const std::string echo = cmd.effect("octave_echo.mpl");
  const std::string noFolder = cmd.dir.file("missing/out.mid");
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;  // expected in standard error
    bool ran;         // the Outcome Status reached standard output
  } cases[] = {
      {{noMain, input, "-o", output}, 1, "MAIN", false},
      {{cmd.dir.file("none.mpl"), input, "-o", output}, 1, "none.mpl", false},
      {{echo, cmd.dir.file("none.mid"), "-o", output},
       1,
       "quavette: cannot read " + cmd.dir.file("none.mid"),
       false},
      {{echo, garbage, "-o", output}, 1, "quavette: cannot read " + garbage, false},
      {{echo, input, "-o", noFolder}, 1, "Cannot write " + noFolder, true},
      {{echo, input, "-o", "/dev/full"}, 1, "Cannot write /dev/full", true},
      {{echo, input}, 2, "usage: quavette offline", false},
      {{echo, input, "-o", output, "extra"}, 2, "usage: quavette offline", false},
      {{echo, input, "-o", output, "--bogus"}, 2, "usage: quavette offline", false},
  };
  for (const auto& c : cases) {
    std::string what;
    for (const std::string& a : c.args) what += a + " ";
    const Outcome r = cmd.run(c.args);
    EXPECT_EQ(r.status, c.status) << what;
    EXPECT_NE(r.err.find(c.err), std::string::npos) << what << "\nstderr: " << r.err;
    EXPECT_EQ(r.out.find("Initial Midi Events") != std::string::npos, c.ran) << what;
    EXPECT_TRUE(readBytes(output).empty()) << what;  // nothing written anywhere else
  }
}

}  // namespace
}  // namespace quavette::transport
