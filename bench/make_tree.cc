// make_tree - makes a deterministic directory tree of realistic Linux file names, for
// benchmarks and tests.
//
//   th_make_tree ROOT [--dirs N] [--files N] [--depth N] [--fanout N] [--match N]
//                [--match-ext EXT] [--size MIN-MAX] [--seed S]
//
// The same options and seed always give the same names, layout, sizes and contents.
// Names are as mixed as real trees: 8.3 names in both cases, mixed case, long names with
// blanks, several full stops, leading full stops, characters outside DOS's set and UTF-8.
// Exactly --match files end in ".EXT" (in varying case), their names are unique across
// the tree even without case, and no other entry's name ends in that extension or in a
// longer one beginning with it, so a case-insensitive glob and the 8.3 view of the names
// both select exactly those files. Prints one summary line.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// splitmix64: small, fast and the same on every platform.
struct Rng {
  std::uint64_t s;
  // The state moves by a fixed odd step and the mixing works on a copy, so a zero state is as good
  // as another and the sequence repeats only after 2^64 draws.
  std::uint64_t next() {
    std::uint64_t z = (s += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }
  // Gives 0 to n - 1. For n = 0 it returns 0 without taking a draw, which also avoids a division
  // by zero.
  std::size_t below(std::size_t n) { return n ? static_cast<std::size_t>(next() % n) : 0; }
  // Keeps the top 53 bits and divides by 2^53, so the result is an exact double from 0 up to but
  // not including 1.
  double unit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }
  // v must not be empty, since below(0) would still index element 0. The result refers into v.
  template <typename T>
  const T& pick(const std::vector<T>& v) { return v[below(v.size())]; }
};

// Gives each purpose its own generator from one seed, so "1:names" and "1:sizes" run apart and
// extra draws in one do not shift the others.
Rng seeded(const std::string& seed, const char* stream) {
  std::uint64_t h = 1469598103934665603ull;  // FNV-1a of "seed:stream"
  for (char c : seed + ":" + stream) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
  return Rng{h};
}

const std::vector<std::string> EXTS = {"exe", "com", "bat", "sys", "txt", "dat", "doc", "docx", "c", "h", "cpp",
                                       "hpp", "bak", "ini", "log", "cfg", "obj", "lib", "zip", "gz", "md", "json",
                                       "html", "jpg", "png", "pdf", "csv", "py", "sh", "o", "so"};
const std::vector<std::string> WORDS = {
    "readme", "setup", "install", "config", "data", "notes", "report", "main", "util", "test", "backup",
    "temp", "index", "help", "driver", "player", "game", "letter", "budget", "invoice", "photo", "music",
    "draft", "final", "old", "new", "copy", "core", "app", "tool", "print", "menu", "start", "system",
    "debug", "patch", "update", "list", "mail", "font", "image", "sound", "project", "summary", "archive",
    "client", "server", "module", "payroll", "demo"};
// Some literals are split after an escape because a hex escape takes in every hex digit that
// follows: without the split, the b of "bersicht" would become part of \x9c.
const std::vector<std::string> INTL = {"caf\xc3\xa9", "na\xc3\xafve", "r\xc3\xa9sum\xc3\xa9", "\xc3\x9c" "bersicht",
                                       "Gr\xc3\xb6\xc3\x9f" "e", "sm\xc3\xb6rg\xc3\xa5sbord", "\xc3\xb1" "and\xc3\xba",
                                       "\xc3\x86r\xc3\xb8", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e",
                                       "\xe3\x83\x95\xe3\x82\xa1\xe3\x82\xa4\xe3\x83\xab",
                                       "\xce\x95\xce\xbb\xce\xbb\xce\xb7\xce\xbd\xce\xb9\xce\xba\xce\xac", "S\xc3\xa3o Paulo",
                                       "ni\xc3\xb1o"};
const std::vector<std::string> DIRS = {"src", "include", "bin", "lib", "docs", "build", "test", "tools", "Temp",
                                       "DOS", "WINDOWS", "Program Files", "My Documents", "backup.old", "v1.2",
                                       "node_modules", "__pycache__", "c++", "[archive]", "caf\xc3\xa9", "Projects",
                                       "Photos 2023", "util", "games", "data", "drivers"};
const std::vector<std::string> DOTDIRS = {".git", ".cache", ".config", ".local", ".ssh", ".vscode", ".trash"};
const std::vector<std::string> DOTFILES = {".bashrc", ".profile", ".gitignore", ".env", ".hidden", ".DS_Store",
                                           ".Xresources"};
const std::vector<std::string> PLAIN = {"Makefile", "README", "LICENSE", "Dockerfile", "ChangeLog"};

// Changes ASCII letters alone and ignores the locale, so the bytes of UTF-8 names pass through
// unchanged.
std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}
std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}
std::string capitalized(std::string s) {
  if (!s.empty() && s[0] >= 'a' && s[0] <= 'z') s[0] = static_cast<char>(s[0] - 'a' + 'A');
  return s;
}

// Whether a mask for ext could select name: by its extension in any case, or by the
// first three characters of its extension, as the 8.3 view shows it.
bool confusable(const std::string& name, const std::string& ext) {
  // The last full stop counts, even a leading one: ".exe" has the tail "exe" here, although unique
  // and the per-extension counts treat such a name as having no extension.
  std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  std::string tail = lower(name.substr(dot + 1));
  // ext must already be in lower case and at most three characters, which main ensures. With ext
  // "doc", "a.DOCX" gives the tail "docx", whose first three characters match.
  return tail == ext || tail.substr(0, 3) == ext;
}

// The order matters: draw_style uses these values as indexes into its weights.
enum Style { LOWER83, UPPER83, MIXED, LONG, DASHED, ODD, DOT };

Style draw_style(Rng& r) {
  // Percentages in the order of Style, adding up to 100, so the loop returns for each x below 100.
  // For example, x = 45 loses 25 and then 15, and the 5 left is under 15, which gives MIXED.
  static const int weights[] = {25, 15, 15, 12, 10, 15, 8};
  std::size_t x = r.below(100);
  for (int s = 0; s < 7; ++s) {
    if (x < static_cast<std::size_t>(weights[s])) return static_cast<Style>(s);
    x -= static_cast<std::size_t>(weights[s]);
  }
  return DOT;
}

// A name without extension, in one of several realistic styles.
std::string stem(Rng& r, Style* style_out) {
  // The words, number and style are drawn in a fixed order before the style is looked at. Moving,
  // adding or dropping a draw changes the names that follow for the same seed.
  const std::string& w = r.pick(WORDS);
  const std::string& v = r.pick(WORDS);
  std::string n = std::to_string(1 + r.below(99));
  Style style = draw_style(r);
  *style_out = style;
  // The cut to eight characters matters once a number is added: "payroll" with 42 becomes
  // "payroll4".
  std::string short_name = r.unit() < 0.3 ? (w + n).substr(0, 8) : w.substr(0, 8);
  switch (style) {
    case LOWER83: return short_name;
    case UPPER83: return upper(short_name);
    case MIXED: {
      std::size_t k = r.below(3);
      if (k == 0) return capitalized(w);
      if (k == 1) return capitalized(w) + capitalized(v);
      // Gives names such as "rEADME", as typed with caps lock on.
      return w.substr(0, 1) + upper(w.substr(1));
    }
    case LONG: {
      std::string year = std::to_string(1995 + r.below(31));
      switch (r.below(5)) {
        case 0: return "My " + capitalized(w) + " " + year;
        case 1: return capitalized(w) + " " + v + " " + year;
        case 2: return capitalized(w) + " " + capitalized(v) + " (final)";
        case 3: return "Copy of " + w + " " + v;
        default: return capitalized(w) + " " + v + " v" + n;
      }
    }
    case DASHED: {
      // Joining with a full stop can make the last word look like an extension, as in "main.app",
      // which is why the callers test the finished name with confusable.
      const char* joins[] = {"-", "_", "."};
      std::string j = joins[r.below(3)];
      std::string s = w + j + v;
      if (r.unit() < 0.4) s += j + "v" + n;
      return s;
    }
    case ODD: {
      // Drawn for all the odd forms, though just three of them use it, so the number of draws does
      // not depend on the form chosen next.
      const std::string& i = r.pick(INTL);
      switch (r.below(14)) {
        case 0: return "c++ " + w;
        case 1: return w + "[" + n + "]";
        case 2: return w + "," + v;
        case 3: return w + ";" + n;
        case 4: return w + "+" + v;
        case 5: return "x+y=" + w;
        case 6: return w + " (copy " + n + ")";
        case 7: return w + " & " + v;
        case 8: return i;
        case 9: return i + " " + w;
        case 10: return w + "_" + i;
        case 11: return w + "==" + n;
        case 12: return "#" + w + "#";
        default: return w + "'s " + v;
      }
    }
    case DOT:
      break;
  }
  // The two values past the end of the table stand for built names: with seven entries, 7 gives
  // "." and a word, and 8 gives "." and two words.
  std::size_t k = r.below(DOTFILES.size() + 2);
  if (k < DOTFILES.size()) return DOTFILES[k];
  return k == DOTFILES.size() ? "." + w : "." + w + " " + v;
}

// A name ending in ".EXT" in some letter case (marker), or one that never could (others).
std::string file_name(Rng& r, const std::string& ext, const std::vector<std::string>* others) {
  // A marker returns on the first pass. Another file is drawn again when its name is confusable,
  // which can happen just to a dot name left without an added extension, such as ".env" when ext
  // is "env"; the extensions in others have been filtered by main.
  for (;;) {
    Style style;
    std::string s = stem(r, &style);
    if (others && style == MIXED && r.unit() < 0.15) {
      s = r.pick(PLAIN);
    } else if (!(others && style == DOT && r.unit() < 0.5)) {
      // A marker gets here whatever its style, because both ways of going without an extension
      // require others to be set.
      std::string e = others ? r.pick(*others) : ext;
      if (style == UPPER83) e = upper(e);
      else if (style == MIXED || !others) {
        // Picks the extension as it is, in capitals or capitalized: "exe", "EXE" or "Exe".
        // Upper-case 8.3 names have had theirs raised above and skip this draw.
        std::size_t k = r.below(3);
        e = k == 0 ? e : k == 1 ? upper(e) : capitalized(e);
      }
      s += "." + e;
    }
    if (!others || !confusable(s, ext)) return s;
  }
}

// Four names in ten come from DIRS. Of the rest, 8 in 100 come from DOTDIRS, about 5% of the
// total, and the others keep their stem, though most dot names lose the leading full stop so that
// hidden folders stay rare.
std::string dir_name(Rng& r, const std::string& ext) {
  Style style;
  std::string s = stem(r, &style);
  if (r.unit() < 0.4) {
    s = r.pick(DIRS);
  } else if (r.unit() < 0.08) {
    s = r.pick(DOTDIRS);
  } else if (style == DOT && r.unit() < 0.7) {
    std::size_t k = s.find_first_not_of('.');
    s = k == std::string::npos ? "x" : s.substr(k);
  }
  // A folder must not match the mask either, so its full stops all become underscores: with ext
  // "old", "backup.old" turns into "backup_old". Without a full stop the name cannot be
  // confusable.
  if (confusable(s, ext))
    for (char& c : s)
      if (c == '.') c = '_';
  return s;
}

// Makes name unique in taken (compared through key) by numbering its stem.
std::string unique(std::string name, std::set<std::string>& taken, bool fold_case) {
  // Leading full stops do not start an extension, so a second ".bashrc" becomes ".bashrc2", while
  // a second "report.txt" becomes "report2.txt" and keeps its extension.
  std::size_t first = name.find_first_not_of('.');
  std::size_t dot = name.rfind('.');
  bool has_ext = first != std::string::npos && dot != std::string::npos && dot > first;
  std::string base = has_ext ? name.substr(0, dot) : name;
  std::string tail = has_ext ? name.substr(dot) : std::string();
  // Each try starts again from the original base, so the third "report.txt" is "report3.txt" and
  // not "report23.txt". With fold_case the set holds lower-case keys, so a given set must be used
  // with the same setting throughout.
  for (int n = 2; taken.count(fold_case ? lower(name) : name); ++n) name = base + std::to_string(n) + tail;
  taken.insert(fold_case ? lower(name) : name);
  return name;
}

bool parse_count(const char* text, std::uint64_t* out) {
  // A null text is what main passes when an option is the last argument and has no value.
  if (!text || !*text) return false;
  char* end = nullptr;
  // strtoull sets errno on overflow but does not clear it, so an older error would otherwise
  // reject a good number. A character left at end, as in "12x", is refused too, and out stays
  // untouched on failure.
  errno = 0;
  unsigned long long v = std::strtoull(text, &end, 10);
  if (errno || *end || text[0] == '-') return false;
  *out = v;
  return true;
}

// Reads a count with an optional K, M or G in either case, in powers of 1024: "32K" gives 32768. A
// suffix without digits fails in parse_count, and the division by mult catches a product that
// would not fit in 64 bits.
bool parse_bytes(std::string text, std::uint64_t* out) {
  if (text.empty()) return false;
  std::uint64_t mult = 1;
  char last = static_cast<char>(std::toupper(static_cast<unsigned char>(text.back())));
  if (last == 'K' || last == 'M' || last == 'G') {
    mult = last == 'K' ? 1u << 10 : last == 'M' ? 1u << 20 : 1u << 30;
    text.pop_back();
  }
  std::uint64_t v;
  if (!parse_count(text.c_str(), &v) || v > UINT64_MAX / mult) return false;
  *out = v * mult;
  return true;
}

// Sizes are spread evenly over their logarithm, so small files are far more common than large
// ones. From 0 to 32768, a draw of 0.5 gives about 181 bytes, not 16384. A lower bound of 0 also
// makes about 2% of the files empty, and the final clamp keeps rounding inside the range.
std::uint64_t draw_size(Rng& r, std::uint64_t lo, std::uint64_t hi) {
  if (hi == 0 || (lo == 0 && r.unit() < 0.02)) return 0;
  double a = std::log(static_cast<double>(lo ? lo : 1)), b = std::log(static_cast<double>(hi) + 1);
  auto v = static_cast<std::uint64_t>(std::exp(a + (b - a) * r.unit()));
  return v < lo ? lo : v > hi ? hi : v;
}

// Returns 2 so that main can tell bad arguments apart from a failure while making the tree, which
// gives 1.
int usage(const char* why) {
  std::fprintf(stderr,
               "th_make_tree: %s\n"
               "usage: th_make_tree ROOT [--dirs N] [--files N] [--depth N] [--fanout N] [--match N]\n"
               "                    [--match-ext EXT] [--size MIN-MAX] [--seed S]\n",
               why);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string root, ext = "exe", seed = "1";
  std::uint64_t dirs = 1000, files = 10000, depth = 8, fanout = 16, size_lo = 0, size_hi = 32 << 10;
  // The largest value means that no --match was given; it is replaced below by a fiftieth of the
  // files, 200 for the default 10000.
  std::uint64_t match = UINT64_MAX;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    bool ok = true;
    if (a == "--dirs") ok = parse_count(v, &dirs);
    else if (a == "--files") ok = parse_count(v, &files);
    else if (a == "--depth") ok = parse_count(v, &depth);
    else if (a == "--fanout") ok = parse_count(v, &fanout);
    else if (a == "--match") ok = parse_count(v, &match);
    else if (a == "--match-ext") ok = v != nullptr, ext = v ? lower(v) : "";
    else if (a == "--seed") ok = v != nullptr, seed = v ? v : "";
    else if (a == "--size") {
      // A single size serves as both ends: "4K" makes files of exactly 4096 bytes.
      std::string s = v ? v : "";
      std::size_t dash = s.find('-');
      ok = parse_bytes(s.substr(0, dash), &size_lo) &&
           parse_bytes(dash == std::string::npos ? s : s.substr(dash + 1), &size_hi) && size_lo <= size_hi;
    } else if (a.size() > 1 && a[0] == '-') return usage(("unknown option " + a).c_str());
    else if (root.empty()) {
      root = a;
      continue;
    } else return usage("more than one ROOT");
    if (!ok) return usage(("bad value for " + a).c_str());
    // Steps over the option's value. ROOT has no value, so its branch skips this with continue.
    ++i;
  }
  if (root.empty()) return usage("no ROOT given");
  while (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
  // Checked after leading full stops are removed, so ".exe" and "exe" mean the same. Three
  // characters is the limit because confusable compares ext with the first three of a tail.
  if (ext.empty() || ext.size() > 3) return usage("--match-ext must be 1 to 3 letters or digits");
  for (char c : ext)
    if (!std::isalnum(static_cast<unsigned char>(c))) return usage("--match-ext must be 1 to 3 letters or digits");
  if (match == UINT64_MAX) match = files / 50;
  // Without this limit the loop that places the markers would run for ever, looking for more files
  // than there are.
  if (match > files) return usage("--match is more than --files");
  // Adds up the folders each level can hold: a fanout of 2 and a depth of 3 give 2 + 4 + 8 = 14.
  // Enough room here means open_dirs cannot run empty while folders are still to be made. Doubles
  // are used so that huge options do not wrap round to a small sum.
  double room = 0;
  for (std::uint64_t d = 1; d <= depth; ++d) room += std::pow(static_cast<double>(fanout), static_cast<double>(d));
  if (dirs && (depth < 1 || fanout < 1 || room < static_cast<double>(dirs)))
    return usage("--depth and --fanout leave no room for that many directories");
  if (mkdir(root.c_str(), 0755) != 0 && errno != EEXIST) {
    std::fprintf(stderr, "th_make_tree: cannot make %s: %s\n", root.c_str(), std::strerror(errno));
    return 1;
  }
  // rmdir succeeds on an empty folder alone, so removing and remaking ROOT proves that nothing
  // older can mix with the new tree.
  if (rmdir(root.c_str()) != 0 || mkdir(root.c_str(), 0755) != 0) {
    std::fprintf(stderr, "th_make_tree: %s is not an empty directory\n", root.c_str());
    return 1;
  }

  // With separate streams, a different --size range leaves the layout and the names as they were.
  Rng tree = seeded(seed, "tree"), names = seeded(seed, "names"), sizes = seeded(seed, "sizes");
  Rng data = seeded(seed, "data");
  // One random megabyte serves as the contents of all files; each file copies from a drawn offset
  // and wraps round at the end, which avoids generating every byte anew.
  std::string blob(1 << 20, '\0');
  for (char& c : blob) c = static_cast<char>(data.next());
  // Makes the modes of the entries below ROOT independent of the caller's umask.
  umask(022);

  // Directories: each new one goes under a random directory that still has room.
  std::vector<std::string> paths{root};
  // paths, level, kids and taken run in parallel: one index means the same folder in each, with
  // ROOT at 0. open_dirs holds such indexes for folders that can still take a subfolder.
  std::vector<std::uint64_t> level{0}, kids{0};
  std::vector<std::set<std::string>> taken(1);
  std::vector<std::size_t> open_dirs;
  if (dirs) open_dirs.push_back(0);
  std::uint64_t max_depth = 0;
  for (std::uint64_t i = 1; i <= dirs; ++i) {
    std::size_t k = tree.below(open_dirs.size());
    std::size_t parent = open_dirs[k];
    if (++kids[parent] == fanout) {
      // The last entry fills the gap, which removes a full parent without shifting the list.
      // parent was read beforehand because slot k now holds another folder.
      open_dirs[k] = open_dirs.back();
      open_dirs.pop_back();
    }
    std::string name = unique(dir_name(names, ext), taken[parent], false);
    paths.push_back(paths[parent] + "/" + name);
    level.push_back(level[parent] + 1);
    kids.push_back(0);
    taken.emplace_back();
    if (level.back() > max_depth) max_depth = level.back();
    // A folder at the depth limit gets files but no subfolders.
    if (level.back() < depth) open_dirs.push_back(paths.size() - 1);
    if (mkdir(paths.back().c_str(), 0755) != 0) {
      std::fprintf(stderr, "th_make_tree: cannot make %s: %s\n", paths.back().c_str(), std::strerror(errno));
      return 1;
    }
  }

  // Files: spread unevenly over the directories, as real trees are (log-normal weights).
  std::vector<double> cumulative;
  double total_weight = 0;
  for (std::size_t i = 0; i < paths.size(); ++i) {
    double u1 = tree.unit(), u2 = tree.unit();
    double normal = std::sqrt(-2 * std::log(u1 > 0 ? u1 : 1e-300)) * std::cos(6.283185307179586 * u2);
    total_weight += std::exp(normal);
    cumulative.push_back(total_weight);
  }
  std::vector<char> is_marker(files, 0);
  // Draws until exactly match different files are marked; a file drawn twice is not counted again.
  for (std::uint64_t placed = 0; placed < match;) {
    std::size_t k = tree.below(files);
    if (!is_marker[k]) is_marker[k] = 1, ++placed;
  }
  std::vector<std::string> others;
  // The full stop is added because confusable looks for one. For "doc" this drops both "doc" and
  // "docx".
  for (const std::string& e : EXTS)
    if (!confusable("." + e, ext)) others.push_back(e);
  std::set<std::string> marker_names;
  std::map<std::string, std::uint64_t> per_ext;
  std::uint64_t total_bytes = 0, match_bytes = 0;
  for (std::uint64_t i = 0; i < files; ++i) {
    double x = tree.unit() * total_weight;
    // Finds the first running total not below x, so a folder is chosen in proportion to its
    // weight: weights 1 and 3 give totals 1 and 4, and x = 2.5 falls in the second.
    std::size_t home = static_cast<std::size_t>(
        std::lower_bound(cumulative.begin(), cumulative.end(), x) - cumulative.begin());
    if (home >= paths.size()) home = paths.size() - 1;
    std::string name = file_name(names, ext, is_marker[i] ? nullptr : &others);
    // Markers are first made unique across the tree without regard to case. The next call then
    // just records a marker's name in its folder, since no folder or other file there can share
    // it.
    if (is_marker[i]) name = unique(name, marker_names, true);
    name = unique(name, taken[home], false);
    std::uint64_t size = draw_size(sizes, size_lo, size_hi);
    std::size_t dot = name.rfind('.');
    std::string e = dot == std::string::npos || dot == 0 ? "(none)" : lower(name.substr(dot));
    mode_t mode = (e == ".exe" || e == ".com" || e == ".sh") ? 0755 : 0644;
    std::string path = paths[home] + "/" + name;
    // O_EXCL makes a name that already exists an error instead of overwriting a file and leaving
    // the counts wrong.
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
      std::fprintf(stderr, "th_make_tree: cannot make %s: %s\n", path.c_str(), std::strerror(errno));
      return 1;
    }
    std::size_t offset = sizes.below(blob.size());
    for (std::uint64_t left = size; left;) {
      // Stops at the end of the blob; the offset then wraps to 0. A short write is carried on from
      // where it stopped.
      std::size_t chunk = static_cast<std::size_t>(std::min<std::uint64_t>(left, blob.size() - offset));
      ssize_t wrote = write(fd, blob.data() + offset, chunk);
      if (wrote <= 0) {
        std::fprintf(stderr, "th_make_tree: cannot write %s: %s\n", path.c_str(), std::strerror(errno));
        close(fd);
        return 1;
      }
      left -= static_cast<std::uint64_t>(wrote);
      offset = (offset + static_cast<std::size_t>(wrote)) % blob.size();
    }
    close(fd);
    // Set after the contents, because writing would change the time again. The time comes from the
    // seeded stream, not the clock, so it repeats with the seed.
    timespec t[2];
    t[0].tv_sec = t[1].tv_sec = static_cast<time_t>(946684800 + sizes.below(1735689600 - 946684800));
    t[0].tv_nsec = t[1].tv_nsec = 0;
    utimensat(AT_FDCWD, path.c_str(), t, 0);
    ++per_ext[e];
    total_bytes += size;
    if (is_marker[i]) match_bytes += size;
  }
  // Folder times must wait until all entries exist, because making an entry updates the time of
  // the folder that holds it.
  for (std::size_t i = paths.size(); i-- > 0;) {
    timespec t[2];
    t[0].tv_sec = t[1].tv_sec = static_cast<time_t>(946684800 + sizes.below(1735689600 - 946684800));
    t[0].tv_nsec = t[1].tv_nsec = 0;
    utimensat(AT_FDCWD, paths[i].c_str(), t, 0);
  }

  // This line is all that goes to standard output, which cached_tree saves as the tree's summary
  // file; errors go to stderr. The map lists the extensions in sorted order, so equal trees give
  // equal lines.
  std::printf("dirs=%llu files=%llu bytes=%llu maxdepth=%llu match=*.%s:%llu match_bytes=%llu exts:",
              static_cast<unsigned long long>(dirs), static_cast<unsigned long long>(files),
              static_cast<unsigned long long>(total_bytes), static_cast<unsigned long long>(max_depth), ext.c_str(),
              static_cast<unsigned long long>(match), static_cast<unsigned long long>(match_bytes));
  for (const auto& [e, n] : per_ext) std::printf(" %s=%llu", e.c_str(), static_cast<unsigned long long>(n));
  std::printf("\n");
  return 0;
}
