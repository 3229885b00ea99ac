// Fuzz target for naming a folder again after it changed, keeping the names seen before.
// The input is a mode byte, then pieces between zero bytes: a tag byte and a host name
// ("/" dropped; empty names, "." and ".." and repeats left out). The tag, modulo 3, puts
// the name in both readings (0), the earlier one only (1) or the later one only (2).
// The earlier reading is named with name_entries. Mode bit 0 hands the keeping call that
// whole list, or else only the earlier entries whose tag / 3 is even, added one by one with
// add_named as names found alone are; mode bit 1 passes null instead of an empty list.
// Then every later name must be a valid DOS name, unique, the kept one for a kept host name,
// no kept name of an entry still there for any other, its own 8.3 text when it wins that
// claim and it is free, else an alias whose smaller numbers of the same width are all held;
// by_dos must list every entry in name order; and the names must not depend on the order
// the host gives the entries in, nor on what the buffers held before.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "dos_model.h"
#include "platform/dosview/dosnames.h"

namespace {

void check(bool ok) {
  if (!ok) abort();
}

constexpr std::size_t MAX_NAMES = 64;
constexpr std::size_t MAX_NAME_BYTES = 255;

struct Entry {
  std::string host;
  int where;  // 0 both readings, 1 the earlier only, 2 the later only
  bool in_kept;
};


using Names = std::map<std::string, std::string>;  // host name -> DOS name

void fill(dosview::NameList* list, const std::vector<std::string>& hosts) {
  dosview::clear_names(list);
  for (const std::string& h : hosts) check(dosview::add_host_name(list, h.data(), h.size()) == 0);
}

Names names_of(const dosview::NameList& list) {
  Names out;
  for (std::size_t i = 0; i < list.count; ++i) out[dosview::host_name_at(&list, i)] = list.dos[i].text;
  return out;
}

// by_dos lists every entry once in DOS-name order, and each name is found again.
void check_by_dos(const dosview::NameList& list) {
  std::vector<bool> seen(list.count, false);
  for (std::size_t k = 0; k < list.count; ++k) {
    std::uint32_t i = list.by_dos[k];
    check(i < list.count && !seen[i]);
    seen[i] = true;
    if (k > 0) check(std::strcmp(list.dos[list.by_dos[k - 1]].text, list.dos[i].text) < 0);
  }
  for (std::size_t i = 0; i < list.count; ++i) {
    const char* name = list.dos[i].text;
    check(dosview::find_dos_name(&list, name, std::strlen(name)) == static_cast<long>(i));
  }
}

// The kept list handed to the keeping call: the whole earlier list, or the chosen entries
// added one by one under their earlier names, in the order given.
const dosview::NameList* make_kept(int mode, dosview::NameList* before, dosview::NameList* alone,
                                   const std::vector<const Entry*>& chosen, const Names& before_names) {
  const dosview::NameList* kept = before;
  if (mode & 1) {
    dosview::clear_names(alone);
    for (const Entry* e : chosen)
      check(dosview::add_named(alone, e->host.data(), e->host.size(), before_names.at(e->host).c_str()) == 0);
    check_by_dos(*alone);
    kept = alone;
  }
  if (kept->count == 0 && (mode & 2)) return nullptr;
  return kept;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int mode = data[0];
  const char* bytes = reinterpret_cast<const char*>(data) + 1;
  const std::size_t length = size - 1;

  std::vector<Entry> entries;
  std::set<std::string> hosts_seen;
  std::string piece;
  for (std::size_t i = 0; i <= length && entries.size() < MAX_NAMES; ++i) {
    if (i < length && bytes[i] != '\0') {
      if (bytes[i] != '/' && piece.size() < MAX_NAME_BYTES + 1) piece += bytes[i];
      continue;
    }
    if (piece.size() >= 2) {
      unsigned tag = static_cast<unsigned char>(piece[0]);
      std::string host = piece.substr(1);
      if (host != "." && host != ".." && hosts_seen.insert(host).second) {
        int where = static_cast<int>(tag % 3);
        entries.push_back(Entry{host, where, where != 2 && ((mode & 1) == 0 || (tag / 3) % 2 == 0)});
      }
    }
    piece.clear();
  }

  std::vector<std::string> before_hosts, after_hosts;
  std::vector<const Entry*> chosen;
  for (const Entry& e : entries) {
    if (e.where != 2) before_hosts.push_back(e.host);
    if (e.where != 1) after_hosts.push_back(e.host);
    if (e.in_kept) chosen.push_back(&e);
  }

  dosview::NameList before{}, alone{}, after{};
  dosview::NameScratch scratch{};
  fill(&before, before_hosts);
  check(dosview::name_entries(&before, &scratch) == 0);
  const Names before_names = names_of(before);
  const dosview::NameList* kept = make_kept(mode, &before, &alone, chosen, before_names);
  fill(&after, after_hosts);
  check(dosview::name_entries_keeping(&after, kept, &scratch) == 0);
  check(after.count == after_hosts.size());
  check_by_dos(after);
  const Names got = names_of(after);

  // The names held on: kept host names still in the folder, with their earlier names.
  Names held;
  for (const Entry& e : entries)
    if (e.in_kept && e.where == 0) held[e.host] = before_names.at(e.host);
  std::set<std::string> held_dos;
  for (const auto& [host, dos] : held) held_dos.insert(dos);
  std::set<std::string> all_dos;
  for (const auto& [host, dos] : got) {
    check(dosview::is_dos_name(dos.c_str()));
    check(all_dos.insert(dos).second);
  }

  for (const auto& [host, dos] : got) {
    auto h = held.find(host);
    if (h != held.end()) {
      check(dos == h->second);
      continue;
    }
    check(held_dos.count(dos) == 0);

    // Among the entries not kept, a valid 8.3 text that no held name has goes to its best
    // claimant: exact text, all lower case, then the smallest host name.
    std::string up = upper_ascii(host);
    bool wins = dosview::is_dos_name(up.data(), up.size()) && held_dos.count(up) == 0;
    for (const auto& [other, other_dos] : got) {
      if (!wins) break;
      if (other == host || held.count(other) != 0 || upper_ascii(other) != up) continue;
      int a = claim_rank(host), b = claim_rank(other);
      if (b < a || (b == a && other < host)) wins = false;
    }
    if (wins) {
      check(dos == up);
      continue;
    }

    // An alias: basis, "~", number, extension. Every smaller number written as wide is held
    // by some entry, or it would have been taken.
    std::size_t dot = dos.find('.');
    std::string stem = dos.substr(0, dot);
    std::string ext = dot == std::string::npos ? "" : dos.substr(dot);
    std::size_t tilde = stem.rfind('~');
    check(tilde != std::string::npos && tilde + 1 < stem.size());
    std::string digits = stem.substr(tilde + 1);
    check(digits.find_first_not_of("0123456789") == std::string::npos && digits[0] != '0');
    unsigned long number = std::strtoul(digits.c_str(), nullptr, 10);
    unsigned long lowest = 1;
    for (std::size_t d = 1; d < digits.size(); ++d) lowest *= 10;
    check(number - lowest <= got.size());
    for (unsigned long k = lowest; k < number; ++k)
      check(all_dos.count(stem.substr(0, tilde + 1) + std::to_string(k) + ext) != 0);
  }

  // With nothing kept, the names are those of a first reading.
  if (kept == nullptr || kept->count == 0) {
    dosview::NameList plain{};
    dosview::NameScratch fresh{};
    fill(&plain, after_hosts);
    check(dosview::name_entries(&plain, &fresh) == 0);
    check(names_of(plain) == got);
    dosview::free_names(&plain);
    dosview::free_scratch(&fresh);
  }

  // The host may list a folder in any order; the buffers and scratch hold the last use.
  std::vector<std::string> before_rev(before_hosts.rbegin(), before_hosts.rend());
  std::vector<std::string> after_rev(after_hosts.rbegin(), after_hosts.rend());
  std::vector<const Entry*> chosen_rev(chosen.rbegin(), chosen.rend());
  fill(&before, before_rev);
  check(dosview::name_entries(&before, &scratch) == 0);
  check(names_of(before) == before_names);
  kept = make_kept(mode, &before, &alone, chosen_rev, before_names);
  fill(&after, after_rev);
  check(dosview::name_entries_keeping(&after, kept, &scratch) == 0);
  check(names_of(after) == got);

  dosview::free_names(&before);
  dosview::free_names(&alone);
  dosview::free_names(&after);
  dosview::free_scratch(&scratch);
  return 0;
}
