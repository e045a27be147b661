/*
 * Picks a command by the first argument and runs it on the arguments after it. When the first
 * argument is no command, the program plays with all arguments. Each command is a name, a summary
 * and a run function in kCommands, which both the help listing and the lookup read. A UsageError
 * from a command gives status 2 and a pointer to the command's help; any other std::exception
 * gives status 1.
 */
#include <strings.h>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <span>
#include <string>

#include "cli/args.h"
#include "cli/commands.h"

namespace kova::cli {

namespace {
// The order here is the order of the help listing, and the lookup returns the first entry whose
// name matches.
const Command kCommands[] = {
    {"play", "play a title", RunPlay},
    {"config", "show or change the player's settings (game.ini)", RunConfig},
    {"archive", "list, extract, pack and append title archives", RunArchive},
    {"files", "look up a title file as the player would", RunFiles},
    {"install", "show an install.dat", RunInstall},
    {"eval", "compile and evaluate script expressions", RunEval},
    {"expr", "compile an expression to its stored form, or dump one", RunExpr},
    {"image", "inspect layered pictures and convert them to and from PNG", RunImage},
    {"map", "compile or print the clickable regions of a map image", RunMap},
    {"film", "dump, decompile or compile cinema and motion films", RunFilm},
    {"menu", "dump, decompile or compile preview menu files", RunMenu},
    {"text", "render or lay out message text markup", RunText},
    {"page", "compile, decompile or dump a script page", RunPage},
    {"project", "compile or decompile a project file", RunProject},
    {"save", "list, dump and show the game saves and status data of a save.dat", RunSave},
    {"build", "build a title from its source folder", RunBuild},
    {"props", "list the properties with their codes and source keys", RunProps},
    {"wipe", "render one frame of a screen transition between two pictures", RunWipe},
    {"fire", "print the fire's cooling table, or preview a fire's field or picture", RunFire},
    {"media", "show how the player decodes a sound file", RunMedia},
    {"midi", "show the events of a MIDI file as the sequencer reads them", RunMidi},
    {"http", "download through the player's HTTP components", RunHttp},
};

void PrintHelp() {
  std::printf(
      "usage: kova COMMAND [ARGS...]\n       kova [DIR...] [PLAY OPTIONS]   (plays, as 'kova "
      "play')\n       kova --version\n\ncommands:\n");
  for (const Command& c : kCommands)
    std::printf("  %-10s %s\n", c.name, c.summary);
  std::printf("\n'kova COMMAND --help' describes one command.\n");
}
}  // namespace

std::span<const Command> AllCommands() {
  return kCommands;
}

}  // namespace kova::cli

namespace {

// Plays with the full argument list and reports errors under the name "kova play", with the same
// status codes main uses for commands.
int PlayWith(std::span<char* const> args) {
  using namespace kova::cli;
  try {
    return RunPlay(args);
  } catch (const UsageError& e) {
    std::fprintf(stderr, "kova play: %s (see 'kova play --help')\n", e.what());
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kova play: %s\n", e.what());
    return 1;
  }
}

const kova::cli::Command* CommandNamed(const std::string& name) {
  for (const kova::cli::Command& c : kova::cli::AllCommands())
    if (name == c.name) return &c;
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kova::cli;
  // All arguments after the program name; a command receives this without its own name.
  const std::span<char* const> all(argv + 1, static_cast<size_t>(argc - 1));
  // --help, -h and --version are recognised only as the first argument.
  if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    PrintHelp();
    return 0;
  }
  if (argc >= 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("kova %s\n", KOVA_VERSION);
    return 0;
  }
  // Only the words that are commands are commands: with none, or with a title folder or
  // options first, the program plays, so a player carrying its title starts just like that.
  const Command* c = argc >= 2 ? CommandNamed(argv[1]) : nullptr;
  if (!c) {
    // "/config" opens the settings dialog, as the player's first parameter always has.
    if (argc >= 2 && argv[1][0] != '-' && !std::filesystem::is_directory(argv[1]) &&
        strcasecmp(argv[1], "/config") != 0) {
      std::fprintf(stderr,
                   "kova: '%s' is neither a command nor a title folder (see 'kova --help')\n",
                   argv[1]);
      return 2;
    }
    return PlayWith(all);
  }
  try {
    // subspan(1) drops the command name, so each command sees only its own arguments.
    return c->run(all.subspan(1));
  } catch (const UsageError& e) {
    std::fprintf(stderr, "kova %s: %s (see 'kova %s --help')\n", c->name, e.what(), c->name);
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kova %s: %s\n", c->name, e.what());
    return 1;
  }
}
