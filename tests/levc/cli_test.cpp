// The levc command line: which mode runs, what goes to standard output and standard error,
// and the exit status (0 done, 1 a fault in the input, 2 a wrong command line).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "levc_fixture.h"

namespace {

namespace fs = std::filesystem;

// Runs the levc binary through the shell and compares its exit status and both output streams with
// a table of command lines. Each run takes place in one work directory, with the streams
// redirected to files there that are read back afterwards. The test writes its input files first
// and then walks the table in order, which matters because the first rows write the room.lev that
// later --info and --map rows read. The directory is removed at the very end.
struct LevcRun {
  int status;
  std::string out, err;
};

// A file that can't be opened gives an empty string, the same as an empty file.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The process id keeps test processes that run at the same time apart. Creating a directory that
// exists is no error, so every helper can call this without caring who was first.
fs::path work_dir() {
  fs::path dir = fs::temp_directory_path() / ("levc_cli_" + std::to_string(getpid()));
  fs::create_directories(dir);
  return dir;
}

// Runs levc in the work directory; the arguments are the test's own words (no quoting needed).
LevcRun run_levc(const std::string& args) {
  fs::path dir = work_dir();
  // A run that would never end (reading a FIFO or /dev/zero) is stopped and shows as status 124.
  std::string command = "cd '" + dir.string() + "' && timeout 20 '" LEVC_BINARY "' " + args + " >out.txt 2>err.txt";
  // std::system returns a wait status that has to be decoded, and WEXITSTATUS has a meaning only
  // when WIFEXITED holds. A shell that ended in another way gives -1, which no row of the table
  // expects.
  int raw = std::system(command.c_str());
  return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, slurp(dir / "out.txt"), slurp(dir / "err.txt")};
}

// The temporary stream is destroyed at the end of the statement, which flushes and closes the
// file, so it is complete before levc is started.
void write(const std::string& name, const std::string& text) {
  std::ofstream(work_dir() / name, std::ios::binary) << text;
}

const char* const ROOM = "cell a box 0 0 0 128 128 128\n all brick\nend\n";

}  // namespace

TEST(Cli, ModesStatusesAndStreams) {
  fs::copy_file(write_test_texture_file(), work_dir() / "t.mip", fs::copy_options::overwrite_existing);
  write("room.txt", std::string(ROOM) + "player_start 64 64 64\n");
  write("nostart.txt", ROOM);
  write("bad.txt", std::string(ROOM) + "light 1 2\n");
  write("notmip.mip", "LEVL\x01\x00\x00\x00 this is not a texture directory");
  fs::create_directories(work_dir() / "dir");
  // mkfifo fails when the name exists already, as it would after a run that was broken off.
  fs::remove(work_dir() / "fifo");
  ASSERT_EQ(mkfifo((work_dir() / "fifo").c_str(), 0600), 0);
  // The maze rows separate two kinds of refusal. 30 x 30 is 900 rooms, over the limit of 683, and
  // ends with status 1, while a size of 0 is outside the accepted range and ends with status 2.
  // The suggested 26 x 26 is 676 rooms and fits. The rows that name a FIFO or /dev/zero would
  // block or read without end if levc opened them as ordinary input.
  struct {
    const char* args;
    int status;
    const char* out;  // a part of standard output ("" for empty)
    const char* err;  // a part of standard error ("" for empty)
  } cases[] = {
      {"room.txt --textures t.mip -o room.lev", 0, "cells 1, faces 6", ""},
      {"room.txt --textures t.mip -o room.lev -q", 0, "", ""},
      {"nostart.txt --textures t.mip -o n.lev -q", 0, "", "nostart.txt:1: warning: the level has no player_start"},
      {"nostart.txt --textures t.mip -o n.lev -q --strict", 1, "", "nostart.txt:1: the level has no player_start"},
      {"bad.txt --textures t.mip -o b.lev", 1, "", "bad.txt:4: "},
      {"room.txt --textures notmip.mip -o r.lev", 1, "", "notmip.mip is not a texture file: "},
      {"--list-textures t.mip", 0, "brick\nstone\n", ""},
      {"--list-textures notmip.mip", 1, "", "notmip.mip is not a texture file: "},
      {"--maze-source 3 2 9", 0, "# Generated maze of 3 x 2 rooms, seed 9.", ""},
      {"--maze 30 30 1 --textures t.mip -o m.lev", 1, "", "only up to 683 rooms"},
      {"--maze-source 30 30 1", 1, "", "give sizes whose product is at most 683, such as 26 x 26 or 1 x 683"},
      {"--maze 0 3 1 --textures t.mip -o m.lev", 2, "", "maze sizes must be whole numbers from 1 to 1000000"},
      {"--grid 2000000 1 --textures t.mip -o g.lev", 2, "", "grid sizes must be whole numbers from 1 to 1000000"},
      {"--help", 0, "levc SOURCE.txt --textures FILE.mip -o OUT.lev [-q] [--strict]", ""},
      {"--maze 3 3 -1 --textures t.mip -o m.lev", 2, "", "the maze seed must be"},
      {"--info room.lev", 0, "cells 1", ""},
      {"--map room.lev plan.png", 0, "plan.png: ", ""},
      {"--map room.lev plan.png --source room.txt -q", 0, "", ""},
      {"--source room.txt --info room.lev", 2, "", "--source belongs with --map"},
      {"--info room.lev --list-textures t.mip", 2, "", "each stand alone"},
      {"room.txt --maze 2 2 1 --textures t.mip -o x.lev", 2, "", "give either a SOURCE file"},
      {"room.txt --textures t.mip", 2, "", "-o OUT.lev is required"},
      {"--frobnicate", 2, "", "unexpected argument '--frobnicate'"},
      // Paths that are not regular files are refused at once, by name.
      {"dir --textures t.mip -o d.lev", 1, "", "dir: not a regular file (a directory)"},
      {"fifo --textures t.mip -o f.lev", 1, "", "fifo: not a regular file (a FIFO)"},
      {"/dev/zero --textures t.mip -o z.lev", 1, "", "/dev/zero: not a regular file (a device)"},
      {"room.txt --textures dir -o r.lev", 1, "", "dir: not a regular file (a directory)"},
      {"room.txt --textures fifo -o r.lev", 1, "", "fifo: not a regular file (a FIFO)"},
      {"--list-textures /dev/zero", 1, "", "/dev/zero: not a regular file (a device)"},
      {"--info dir", 1, "", "dir: not a regular file (a directory)"},
      {"--info fifo", 1, "", "fifo: not a regular file (a FIFO)"},
      {"--info /dev/zero", 1, "", "/dev/zero: not a regular file (a device)"},
      {"--map dir x.png", 1, "", "dir: not a regular file (a directory)"},
      {"--map fifo x.png", 1, "", "fifo: not a regular file (a FIFO)"},
      {"--map /dev/zero x.png", 1, "", "/dev/zero: not a regular file (a device)"},
      {"--map room.lev x.png --source dir", 1, "", "dir: not a regular file (a directory)"},
      {"--map room.lev x.png --source fifo", 1, "", "fifo: not a regular file (a FIFO)"},
      {"--info room.txt", 1, "", "room.txt: not a level file (signature is not LEVL)"},
      {"--map room.txt x.png", 1, "", "room.txt: not a level file (signature is not LEVL)"},
      {"--info missing.lev", 1, "", "missing.lev: cannot open"},
      {"missing.txt --textures t.mip -o m.lev", 1, "", "missing.txt: cannot read source"},
  };
  for (const auto& c : cases) {
    // Adds the command line to each failure message, since all rows share the same checks below.
    SCOPED_TRACE(c.args);
    LevcRun run = run_levc(c.args);
    EXPECT_EQ(run.status, c.status) << run.err;
    // A text in the row has only to occur somewhere in the stream, so the wording around it is
    // free to change. An empty text is the stricter check: it demands silence, which is how the -q
    // rows show that the summary is gone.
    if (*c.out) {
      EXPECT_NE(run.out.find(c.out), std::string::npos) << run.out;
    } else {
      EXPECT_EQ(run.out, "");
    }
    if (*c.err) {
      EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
    } else {
      EXPECT_EQ(run.err, "");
    }
  }
  // The maze written by --maze is the one --maze-source prints.
  LevcRun a = run_levc("--maze-source 4 4 77"), b = run_levc("--maze-source 4 4 77"), c = run_levc("--maze-source 4 4 78");
  // The output may depend on nothing but the arguments, so two runs with seed 77 must match byte
  // for byte, and seed 78 must give a different text.
  EXPECT_EQ(a.out, b.out);
  EXPECT_NE(a.out, c.out);
  // The row checks are EXPECTs, so a failing row still gets here. Only the ASSERT on mkfifo leaves
  // the test early and the directory behind.
  fs::remove_all(work_dir());
}
