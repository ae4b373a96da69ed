// Build step: turns the built page folder (or the placeholder page when there is none) into a
// C++ source that embeds it. Usage: embed_assets PAGE_FOLDER BRIDGE_SCRIPT OUTPUT

#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include "manifest/asset_table.hpp"

namespace {

bool read_file(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in.is_open()) return false;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  out = bytes.str();
  return !in.bad();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace orvane::manifest;
  if (argc != 4) {
    std::cerr << "usage: embed_assets PAGE_FOLDER BRIDGE_SCRIPT OUTPUT\n";
    return 2;
  }
  std::string script;
  if (!read_file(argv[2], script)) {
    std::cerr << "embed_assets: cannot read " << argv[2] << "\n";
    return 1;
  }
  auto page = read_page_folder(argv[1]);
  if (!page) {
    std::cerr << "embed_assets: " << page.error() << "\n";
    return 1;
  }
  auto table = build_table(std::move(*page), script);
  if (!table) {
    std::cerr << "embed_assets: " << table.error() << "\n";
    return 1;
  }
  const std::string source = table_source(*table);
  std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
  out << source;
  out.close();
  if (!out) {
    std::cerr << "embed_assets: cannot write " << argv[3] << "\n";
    return 1;
  }
  return 0;
}
