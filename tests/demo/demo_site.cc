// kelvara-demo-site DIR [TERMINAL...]: lays out a demo site in DIR for a
// welcome-board download (and the benchmarks' runs):
//
//   DIR/Quorivant_php/log/, DIR/Files/Quorivant.Ini, DIR/odbc/ (SQLite database
//   reached through unixODBC with the SQL Server extension, odbc.ini),
//   DIR/zusatzmodule/welcomeboard/Willkommen.exc, DIR/bin/zip.exe -> zip,
//   DIR/bin/work/ (the program's working directory).
//
// The database gets a row for each terminal (further terminals: for the
// fleet benchmark), for the first one a welcome-board entry "Empfang" valid
// from today for a week from 08:00 to 17:00, and two board text lines.
// Prints "ODBCINI=<path>" for the program's environment.  The database is
// made anew on every call; everything else that exists is kept.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <stdexcept>

#include "support/odbc_rig.h"

namespace fs = std::filesystem;
using kelvara::testing::DownloadEntry;
using kelvara::testing::OdbcRig;
using kelvara::testing::TextLine;

int main(int argc, char** argv) {
  if (argc < 2) {
    std::cerr << "usage: kelvara-demo-site DIR [TERMINAL...]\n";
    return 2;
  }
  try {
    const fs::path root = fs::absolute(argv[1]);
    const std::string terminal = argc > 2 ? argv[2] : "127.0.0.1";
    for (const char* dir : {"Quorivant_php/log", "Files", "odbc", "bin/work",
                            "zusatzmodule/welcomeboard", "zusatzmodule/kundendesign",
                            "zusatzmodule/internepraesentationen",
                            "zusatzmodule/externepraesentationen", "zusatzmodule/newsboard",
                            "zusatzmodule/ticker"})
      fs::create_directories(root / dir);
    fs::remove(root / "odbc/kelvara.db");
    if (!fs::exists(fs::symlink_status(root / "bin/zip.exe")))
      fs::create_symlink("/usr/bin/zip", root / "bin/zip.exe");
    fs::path module = root / "zusatzmodule/welcomeboard/Willkommen.exc";
    if (!fs::exists(module)) {
      std::ofstream f(module, std::ios::binary);
      for (int i = 0; i < 3000; ++i) f << "Willkommen-Modul " << i << "\n";
    }

    OdbcRig rig((root / "odbc").string(), (root / "Files").string(), OdbcRig::Options());
    rig.AddTerminal(terminal);
    for (int i = 3; i < argc; ++i) rig.AddTerminal(argv[i]);
    DownloadEntry entry;
    entry.name = "Empfang";
    entry.typ = 5;
    entry.terminal = terminal;
    entry.from = rig.Day(0);
    entry.to = rig.Day(6);
    entry.from_time = "08:00:00";
    entry.to_time = "17:00:00";
    entry.mode = 1;
    rig.AddDownload(entry);
    TextLine line;
    line.name = "Empfang";
    line.typ = 5;
    line.number = 1;
    line.text = "Herzlich willkommen!";
    line.alignment = "center";
    rig.AddTextLine(line);
    line.number = 2;
    line.text = "Heute: Preise <b>+5%</b> & mehr";
    line.alignment = "left";
    rig.AddTextLine(line);
    std::cout << rig.OdbcIniEnv() << "\n";
  } catch (const std::exception& e) {
    std::cerr << "kelvara-demo-site: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
