/*
 * Implements "kova build": reads the output, embed and source arguments into BuildOptions,
 * registers the authoring converters, runs BuildTitle and prints the counts from its report.
 */
#include <cstdio>
#include <string>

#include "authoring/asset_forms.h"
#include "authoring/title_build.h"
#include "cli/args.h"
#include "cli/commands.h"
#include "cli/project_icon.h"

namespace kova::cli {

namespace {
const char* const kUsage =
    "usage: kova build SRCDIR -o OUTDIR [--embed PLAYER]\n"
    "\n"
    "Compiles every .kss page and kova.kps below SRCDIR, turns .png pictures and .kani frame\n"
    "lists into .vel pictures, .kmap region lists into .map files and .kfs film sources into\n"
    ".kcm or .kmt films (by their kind), copies the other files,\n"
    "and writes OUTDIR/game.dat with an install.dat beside it. With --embed, writes\n"
    "OUTDIR/<PLAYER's name>: the player with the title appended, and beside it NAME.desktop,\n"
    "a desktop entry that starts it, and its icon NAME.png (SRCDIR/icon.png, else Kova's);\n"
    "when either name is taken, both get a counter (NAME-2.desktop, NAME-2.png, ...).";
}  // namespace

int RunBuild(std::span<char* const> argv) {
  Args args(argv, kUsage);
  if (args.WantsHelp()) {
    std::printf("%s\n", kUsage);
    return 0;
  }
  // Its own property names and converters, made for this run.
  authoring::BuildOptions o;
  authoring::RegisterAuthorForms(o.converters);
  // Options are taken before Next, so "-o OUTDIR" is never read as SRCDIR.
  const auto out = args.Option("o");
  if (auto embed = args.Option("embed")) o.embedPlayer = *embed;
  o.defaultIcon.assign(ProjectIcon().begin(), ProjectIcon().end());
  o.source = args.Next("SRCDIR");
  args.Done();
  // Checked after Done, so an unexpected word is reported before a missing -o.
  if (!out) throw UsageError("build needs -o OUTDIR");
  o.output = *out;
  const authoring::BuildReport r = authoring::BuildTitle(o);
  std::printf("%d pages, %d project files, %d converted, %d copied -> %s\n", r.pages, r.projects,
              r.converted, r.copied, r.archive.string().c_str());
  // The desktop line is printed only when the report holds a desktop entry.
  if (r.desktop)
    std::printf("desktop entry %s, icon %s\n", r.desktop->entry.string().c_str(),
                r.desktop->icon.string().c_str());
  return 0;
}

}  // namespace kova::cli
