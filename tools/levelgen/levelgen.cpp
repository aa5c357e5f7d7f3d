// levelgen: makes the 240 built-in Vavuzizov levels from the installed word lists and prints the level
// text. Rerun it after changing this tool, and commit its output:
//
//     scripts/build release
//     build/release/tools/levelgen/levelgen > core/vavuzizov/levels.txt
//
// It reads /usr/share/dict/american-english (Debian wamerican) for every word a level accepts and
// /usr/share/dict/american-english-small (wamerican-small) as the list of common words that crossword
// words are taken from; other paths may be given as the two arguments. The output depends only on the
// two lists: the same lists give the same text. Proper nouns (capitalised entries), abbreviations,
// Roman numerals and the words of the deny-list below never appear.
#include "core/random.hpp"
#include "core/vavuzizov/level.hpp"
#include "core/vavuzizov/puzzle.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <fmt/format.h>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

using Counts = std::array<std::uint8_t, 26>;

// Words a family game never shows: vulgar, sexual, hurtful or cruel words and slurs. Each entry also
// covers the entry followed by s, es, ed or ing.
const char* const DENY[] = {
    // vulgar and bodily
    "arse",
    "ass",
    "bitch",
    "bastard",
    "bollock",
    "boob",
    "booby",
    "bum",
    "butt",
    "crap",
    "cum",
    "damn",
    "dick",
    "dung",
    "fart",
    "feces",
    "fuck",
    "hell",
    "jizz",
    "pee",
    "piss",
    "poo",
    "poop",
    "prick",
    "puke",
    "pus",
    "puss",
    "pussy",
    "shit",
    "snot",
    "snotty",
    "sod",
    "tit",
    "titty",
    "turd",
    "twat",
    "vomit",
    "wank",
    "dang",
    "heck",
    "bloody",
    "crud",
    "barf",
    // sexual
    "anal",
    "anus",
    "bra",
    "breast",
    "cock",
    "condom",
    "dildo",
    "erotic",
    "horny",
    "incest",
    "kinky",
    "lewd",
    "lust",
    "nipple",
    "nude",
    "nudity",
    "orgasm",
    "orgy",
    "penis",
    "porn",
    "pube",
    "pubic",
    "randy",
    "semen",
    "sex",
    "sexy",
    "sexual",
    "smut",
    "sperm",
    "teat",
    "testes",
    "vagina",
    "vulva",
    "womb",
    "scrotum",
    "coitus",
    "harlot",
    "hooker",
    "hussy",
    "pimp",
    "slut",
    "tramp",
    "whore",
    "floozy",
    "gigolo",
    "lech",
    "lecher",
    "perv",
    "pervert",
    "bimbo",
    "trollop",
    "wench",
    "bawd",
    "bawdy",
    "stud",
    "hump",
    "grope",
    "ogle",
    "leer",
    "raunchy",
    "sultry",
    "virgin",
    // hurtful names and slurs
    "idiot",
    "moron",
    "imbecile",
    "retard",
    "cretin",
    "dimwit",
    "nitwit",
    "halfwit",
    "dunce",
    "dolt",
    "fatso",
    "loser",
    "dork",
    "twit",
    "jerk",
    "creep",
    "sissy",
    "wimp",
    "hag",
    "crone",
    "queer",
    "homo",
    "lesbo",
    "dyke",
    "fag",
    "faggot",
    "gay",
    "gyp",
    "gypsy",
    "coon",
    "darky",
    "honky",
    "redneck",
    "hick",
    "wetback",
    "chink",
    "gook",
    "dago",
    "wop",
    "jap",
    "nip",
    "spic",
    "kike",
    "yid",
    "wog",
    "negro",
    "nigger",
    "nigga",
    "squaw",
    "midget",
    "cripple",
    "spaz",
    "psycho",
    "lunatic",
    "nutcase",
    "ugly",
    "stupid",
    "dumb",
    "dummy",
    "fatty",
    "freak",
    "oaf",
    "lout",
    "boor",
    "bozo",
    "dope",
    "dopy",
    "dopey",
    "twerp",
    "runt",
    "scum",
    "slob",
    "swine",
    "vermin",
    "wuss",
    "bitchy",
    "whiny",
    "obese",
    "fatter",
    "fattest",
    "dumber",
    "dumbest",
    "uglier",
    "ugliest",
    "stupider",
    "stupidest",
    "chump",
    "sucker",
    "nut",
    "nutty",
    // cruel, violent, drugs and drink
    "rape",
    "raped",
    "rapist",
    "murder",
    "kill",
    "killer",
    "slay",
    "slew",
    "stab",
    "gore",
    "gory",
    "maim",
    "torture",
    "suicide",
    "corpse",
    "carcass",
    "lynch",
    "noose",
    "gun",
    "bomb",
    "ammo",
    "sniper",
    "booze",
    "drunk",
    "drunken",
    "beer",
    "liquor",
    "whisky",
    "vodka",
    "rum",
    "gin",
    "ale",
    "lager",
    "drug",
    "meth",
    "heroin",
    "opium",
    "cocaine",
    "coke",
    "toke",
    "bong",
    "stoned",
    "reefer",
    "tipsy",
    "sot",
    "wino",
    "satan",
    "devil",
    "demon",
    "damned",
    "god",
    "cult",
    "nazi",
    "slave",
    "racism",
    "racist",
    "hanged",
    "gallows",
    "poison",
    "war",
    "died",
    "death",
    "dead",
    "hate",
    "hater",
    "hatred",
    "curse",
    "rapine",
    "sidearm",
    "stoner",
    "narc",
    "harem",
    "boner",
    "shat",
    "tush",
    "nuder",
    "nudest",
    "pastie",
    "pantie",
    "panty",
    "panties",
    "bestial",
    "latrine",
    "rectal",
    "rectum",
    "urine",
    "brat",
    "patsy",
    "lamer",
    "peter",
    "wuss",
};

// Entries of the lists that are abbreviations, interjections or scarcely words, taken exactly.
const char* const NOT_WORDS[] = {
    "abbr",  "adj",   "adv",  "alt",  "amp",  "amt",   "app",  "approx", "assn",  "assoc", "asst",  "avg",
    "bldg",  "blvd",  "bpm",  "cal",  "cis",  "col",   "con",  "cont",   "corp",  "dds",   "dept",  "dis",
    "doc",   "dos",   "doz",  "dpi",  "eds",  "esp",   "est",  "etc",    "fem",   "fer",   "foo",   "ftp",
    "fwd",   "gen",   "gov",  "govt", "hes",  "hgt",   "hoc",  "hrs",    "hwy",   "ibid",  "ids",   "ifs",
    "inc",   "ind",   "info", "ins",  "int",  "lbs",   "lib",  "max",    "med",   "meg",   "mes",   "mfg",
    "mfr",   "mil",   "min",  "misc", "mod",  "mos",   "mpg",  "mph",    "natl",  "neg",   "nos",   "nth",
    "obj",   "ops",   "pct",  "pis",  "pkg",  "pol",   "prep", "prod",   "prof",  "pron",  "psst",  "pwn",
    "pwns",  "qua",   "ques", "recd", "ref",  "rep",   "resp", "rev",    "revs",  "rps",   "rte",   "sec",
    "sic",   "sics",  "sim",  "sol",  "sos",  "spec",  "subj", "tbs",    "tbsp",  "tel",   "temp",  "tho",
    "tsp",   "var",   "viz",  "vol",  "xor",  "yrs",   "demo", "memo",   "auto",  "tech",  "admin", "mic",
    "cos",   "sup",   "aux",  "ave",  "bio",  "limo",  "ump",  "hmm",    "grr",   "ugh",   "meh",   "duh",
    "yep",   "yup",   "nope", "shes", "ems",  "alb",   "ani",  "ell",    "erg",   "lea",   "tor",   "tun",
    "pyx",   "fey",   "fie",  "hie",  "wot",  "yon",   "tog",  "hims",   "hows",  "whys",  "buts",  "ifs",
    "ands",  "nite",  "lept", "tost", "weer", "yous",  "mads", "reis",   "soli",  "bani",  "chid",  "drys",
    "homy",  "ikon",  "sera", "saki", "thee", "thou",  "yock", "gybe",   "eery",  "fuze",  "calk",  "sorta",
    "whats", "thous", "yeps", "rehi", "masc", "intel", "grep", "tron",   "trons", "techs",
};

// Words that a player may well try and that count as bonus words, but that make poor crossword words:
// odd plurals and spellings, and rare forms.
const char* const NOT_PLACED[] = {
    "aline",   "tings",  "trues",  "rices",  "reales",  "halest",  "fliest",  "wriest",  "slier",   "instal",
    "indorse", "pedlar", "tripos", "miens",  "noes",    "ohs",     "mas",     "pas",     "pars",    "pend",
    "rares",   "apter",  "recta",  "lade",   "lamed",   "smit",    "haves",   "ares",    "nays",    "ayes",
    "amir",    "aeon",   "sher",   "snider", "stonier", "soapier", "shadier", "sandier", "hastier", "raciest",
    "rawest",  "driest", "elms",   "tangs",  "pled",    "togas",   "peon",    "odes",    "reams",   "treas",
    "tors",    "sires",  "sired",  "saver",  "rued",    "trod",    "non",
};

// Roman numerals are listed as words; "mix" is a word as well.
bool is_roman_numeral(const std::string& w) {
    static const std::regex roman("m{0,3}(cm|cd|d?c{0,3})(xc|xl|l?x{0,3})(ix|iv|v?i{0,3})");
    return w != "mix" && std::regex_match(w, roman);
}

bool denied(const std::string& w) {
    static const std::set<std::string> words = [] {
        std::set<std::string> out(std::begin(NOT_WORDS), std::end(NOT_WORDS));
        static const char* const ends[] = {"", "s", "es", "ed", "ing"};
        for (const char* d : DENY)
            for (const char* e : ends)
                out.insert(std::string(d) + e);
        return out;
    }();
    return words.contains(w) || is_roman_numeral(w);
}

bool not_placed(const std::string& w) {
    return std::ranges::any_of(NOT_PLACED, [&](const char* n) { return w == n; });
}

Counts counts_of(const std::string& w) {
    Counts c{};
    for (char ch : w)
        ++c[static_cast<std::size_t>(ch - 'a')];
    return c;
}

bool fits(const Counts& word, const Counts& rack) {
    for (std::size_t i = 0; i < 26; ++i)
        if (word[i] > rack[i]) return false;
    return true;
}

// Lower-case a-z words of 3 to 7 letters with a vowel, not denied.
std::set<std::string> read_list(const char* path) {
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "levelgen: cannot read %s\n", path);
        std::exit(1);
    }
    std::set<std::string> out;
    std::string line;
    while (std::getline(in, line)) {
        if (line.size() < 3 || line.size() > 7) continue;
        if (!std::ranges::all_of(line, [](char c) { return c >= 'a' && c <= 'z'; })) continue;
        if (line.find_first_of("aeiouy") == std::string::npos || denied(line)) continue;
        out.insert(line);
    }
    return out;
}

struct Word {
    std::string text;
    Counts counts;
    bool common;
};

// One level band: wheel size, numbers of words and bonus words, grid bounds.
struct Band {
    std::size_t wheel;
    std::size_t min_bonus, max_bonus;
    std::size_t min_width, max_width, min_height, max_height;
};
constexpr Band BANDS[] = {
    {5, 1, 48, 5, 8, 3, 6},
    {6, 4, 75, 6, 9, 3, 8},
    {7, 6, 156, 7, 10, 4, 10},
};

struct Placed {
    std::string text;
    int column, row;
    bool down;
};

// A crossword under construction on a board large enough for any level; words keep the usual rules of
// a printed crossword: letters that touch belong to a word that runs through both.
class Board {
  public:
    static constexpr int N = 48;
    static constexpr int MID = 18;

    explicit Board(std::size_t max_width, std::size_t max_height)
        : max_w_(int(max_width)), max_h_(int(max_height)) {}

    bool empty(int x, int y) const { return x < 0 || y < 0 || x >= N || y >= N || letter_[y][x] == 0; }

    // The number of crossings of a valid placement, or nothing.
    std::optional<int> check(const std::string& w, int x0, int y0, bool down) const {
        int dx = down ? 0 : 1, dy = down ? 1 : 0;
        int n = int(w.size());
        if (x0 < 1 || y0 < 1 || x0 + dx * n >= N - 1 || y0 + dy * n >= N - 1) return std::nullopt;
        if (!empty(x0 - dx, y0 - dy) || !empty(x0 + dx * n, y0 + dy * n)) return std::nullopt;
        int crossings = 0;
        for (int i = 0; i < n; ++i) {
            int x = x0 + dx * i, y = y0 + dy * i;
            if (!empty(x, y)) {
                if (letter_[y][x] != w[std::size_t(i)] || (dirs_[y][x] & (down ? 2 : 1))) return std::nullopt;
                ++crossings;
            } else if (!empty(x + dy, y + dx) || !empty(x - dy, y - dx)) {
                return std::nullopt;
            }
        }
        if (crossings == 0 && !words_.empty()) return std::nullopt;
        int minx = std::min(minx_, x0), maxx = std::max(maxx_, x0 + dx * (n - 1));
        int miny = std::min(miny_, y0), maxy = std::max(maxy_, y0 + dy * (n - 1));
        if (maxx - minx + 1 > max_w_ || maxy - miny + 1 > max_h_) return std::nullopt;
        return crossings;
    }

    void place(const std::string& w, int x0, int y0, bool down) {
        int dx = down ? 0 : 1, dy = down ? 1 : 0;
        for (int i = 0; i < int(w.size()); ++i) {
            int x = x0 + dx * i, y = y0 + dy * i;
            letter_[y][x] = w[std::size_t(i)];
            dirs_[y][x] |= down ? 2 : 1;
        }
        if (words_.empty()) {
            minx_ = maxx_ = x0;
            miny_ = maxy_ = y0;
        }
        minx_ = std::min(minx_, x0);
        maxx_ = std::max(maxx_, x0 + dx * (int(w.size()) - 1));
        miny_ = std::min(miny_, y0);
        maxy_ = std::max(maxy_, y0 + dy * (int(w.size()) - 1));
        words_.push_back({w, x0, y0, down});
    }

    // The best place for a word that crosses the board: most crossings, then the least growth of the
    // grid's area, ties broken by the generator.
    std::optional<Placed> best_place(const std::string& w, core::SplitMix64& rng) const {
        std::optional<Placed> best;
        long best_score = 0;
        for (const Placed& p : words_) {
            for (int k = 0; k < int(p.text.size()); ++k) {
                int x = p.column + (p.down ? 0 : k), y = p.row + (p.down ? k : 0);
                for (int i = 0; i < int(w.size()); ++i) {
                    if (w[std::size_t(i)] != p.text[std::size_t(k)]) continue;
                    bool down = !p.down;
                    int x0 = down ? x : x - i, y0 = down ? y - i : y;
                    auto crossings = check(w, x0, y0, down);
                    if (!crossings) continue;
                    int minx = std::min(minx_, x0),
                        maxx = std::max(maxx_, x0 + (down ? 0 : int(w.size()) - 1));
                    int miny = std::min(miny_, y0),
                        maxy = std::max(maxy_, y0 + (down ? int(w.size()) - 1 : 0));
                    long area = long(maxx - minx + 1) * (maxy - miny + 1);
                    long score = *crossings * 1000 - area * 10 + long(rng.below(10));
                    if (!best || score > best_score) {
                        best = Placed{w, x0, y0, down};
                        best_score = score;
                    }
                }
            }
        }
        return best;
    }

    const std::vector<Placed>& words() const { return words_; }
    int width() const { return maxx_ - minx_ + 1; }
    int height() const { return maxy_ - miny_ + 1; }
    int min_x() const { return minx_; }
    int min_y() const { return miny_; }

  private:
    int max_w_, max_h_;
    char letter_[N][N] = {};
    std::uint8_t dirs_[N][N] = {};
    std::vector<Placed> words_;
    int minx_ = 0, maxx_ = 0, miny_ = 0, maxy_ = 0;
};

struct Layout {
    std::vector<Placed> words; // normalised: the smallest column and row are 0
    int width = 0, height = 0;
    long score = 0;
};

// Lays out the key word across and `count` - 1 more words from `pool`; picks the best of many seeded
// tries. `first_at`, when given, pins the key word's place.
std::optional<Layout> lay_out(const std::string& key, const std::vector<std::string>& pool, std::size_t count,
                              const Band& band, std::uint64_t seed,
                              std::optional<std::pair<int, int>> first_at, int tries) {
    std::optional<Layout> best;
    int successes = 0;
    for (int t = 0; t < tries && successes < 24; ++t) {
        core::SplitMix64 rng{seed * 7919 + std::uint64_t(t)};
        std::vector<std::string> order = pool;
        for (std::size_t j = order.size(); j > 1; --j)
            std::swap(order[j - 1], order[rng.below(j)]);
        Board board(band.max_width, band.max_height);
        board.place(key, Board::MID, Board::MID, false);
        for (const std::string& w : order) {
            if (board.words().size() == count) break;
            // A plural beside its singular makes a dull pair.
            bool pair = std::ranges::any_of(
                board.words(), [&](const Placed& p) { return p.text + "s" == w || w + "s" == p.text; });
            if (pair) continue;
            if (auto place = board.best_place(w, rng))
                board.place(place->text, place->column, place->row, place->down);
        }
        if (board.words().size() != count) continue;
        if (board.width() < int(band.min_width) || board.height() < int(band.min_height)) continue;
        Layout layout;
        long crossings = 0, letters = 0;
        for (Placed p : board.words()) {
            p.column -= board.min_x();
            p.row -= board.min_y();
            layout.words.push_back(p);
            letters += long(p.text.size());
        }
        const Placed& first = layout.words.front();
        if (first.column > 3 || first.row > 6) continue;
        if (first_at && (first.column != first_at->first || first.row != first_at->second)) continue;
        crossings = letters; // every crossing cell counts twice in the letters
        std::set<std::pair<int, int>> cells;
        for (const Placed& p : layout.words)
            for (int i = 0; i < int(p.text.size()); ++i)
                cells.insert({p.column + (p.down ? 0 : i), p.row + (p.down ? i : 0)});
        crossings -= long(cells.size());
        layout.width = board.width();
        layout.height = board.height();
        layout.score = crossings * 40 + letters * 4 - long(layout.width) * layout.height;
        ++successes;
        if (!best || layout.score > best->score) best = std::move(layout);
    }
    return best;
}

struct Made {
    std::string wheel;
    Layout layout;
    std::vector<std::string> bonus;
};

std::string line_of(const Made& m) {
    std::string out = m.wheel + "|";
    for (std::size_t i = 0; i < m.layout.words.size(); ++i) {
        const Placed& p = m.layout.words[i];
        out += fmt::format("{}{},{},{},{}", i ? ";" : "", p.text, p.column, p.row, p.down ? "D" : "A");
    }
    out += "|";
    for (std::size_t i = 0; i < m.bonus.size(); ++i)
        out += (i ? " " : "") + m.bonus[i];
    return out;
}

class Generator {
  public:
    Generator(const std::set<std::string>& all, const std::set<std::string>& common) {
        for (const std::string& w : all)
            words_.push_back({w, counts_of(w), common.contains(w) && !not_placed(w)});
        for (const std::string& w : common)
            if (!all.contains(w))
                std::fprintf(stderr, "levelgen: note: common word %s is not in the full list\n", w.c_str());
    }

    std::vector<const Word*> spellable(const std::string& rack) const {
        Counts rc = counts_of(rack);
        std::vector<const Word*> out;
        for (const Word& w : words_)
            if (w.text.size() <= rack.size() && fits(w.counts, rc)) out.push_back(&w);
        return out;
    }

    // The wheel order: the key's letters shuffled until they spell no word of the wheel's length.
    std::string wheel_for(const std::string& key, std::uint64_t seed) const {
        std::string wheel = key;
        std::uint64_t state = seed;
        auto spells = [&](const std::string& w) {
            return std::ranges::any_of(words_, [&](const Word& x) { return x.text == w; });
        };
        for (int round = 0; round < 64 && (wheel == key || spells(wheel)); ++round)
            core::vavuzizov::shuffle_wheel(wheel, state);
        return wheel;
    }

    const std::vector<Word>& words() const { return words_; }

  private:
    std::vector<Word> words_;
};

// The number of crossword words of each level (index 0-based): 3 words for levels 1 to 29, 4 for 30 to
// 59 and 5 for level 60; 4 rising to 8 through levels 61 to 170; 6 rising to 8 through 171 to 239, and 9
// for the last level.
std::size_t word_count(std::size_t index) {
    if (index < 29) return 3;
    if (index < 59) return 4;
    if (index < 60) return 5;
    if (index < 170) return 4 + (index - 60) * 5 / 110;
    if (index < 239) return 6 + (index - 170) * 3 / 69;
    return 9;
}

std::string sorted(std::string s) {
    std::ranges::sort(s);
    return s;
}

std::vector<std::string> bonus_of(const std::vector<const Word*>& spell, const Layout& layout) {
    std::vector<std::string> out;
    for (const Word* w : spell)
        if (std::ranges::none_of(layout.words, [&](const Placed& p) { return p.text == w->text; }))
            out.push_back(w->text);
    std::ranges::sort(out);
    return out;
}

Layout fixed(std::vector<Placed> words) {
    Layout l;
    l.words = std::move(words);
    return l;
}

} // namespace

int main(int argc, char** argv) {
    const char* all_path = argc > 1 ? argv[1] : "/usr/share/dict/american-english";
    const char* common_path = argc > 2 ? argv[2] : "/usr/share/dict/american-english-small";
    std::set<std::string> all = read_list(all_path);
    std::set<std::string> common = read_list(common_path);
    Generator gen(all, common);

    std::vector<std::optional<Made>> levels(240);

    // Level 1 as every player first meets it.
    levels[0] = Made{"hurlc",
                     fixed({{"lurch", 1, 3, false}, {"curl", 1, 0, true}, {"hurl", 0, 1, false}}),
                     {"churl", "cur"}};
    // Level 40, whose "red" lies wholly on the other three words.
    {
        Layout l = fixed(
            {{"drier", 2, 2, false}, {"red", 2, 0, true}, {"rider", 2, 0, false}, {"die", 0, 1, false}});
        auto bonus = bonus_of(gen.spellable("drier"), l);
        levels[39] = Made{"erdir", l, bonus};
    }
    // The last level: "reunion" across from column 1, row 1, with nine words.
    {
        auto spell = gen.spellable("reunion");
        std::vector<std::string> pool;
        for (const Word* w : spell)
            if (w->common && w->text != "reunion") pool.push_back(w->text);
        auto layout = lay_out("reunion", pool, 9, BANDS[2], 240, std::pair{1, 1}, 20000);
        if (!layout) {
            pool.clear();
            for (const Word* w : spell)
                if (w->text != "reunion") pool.push_back(w->text);
            layout = lay_out("reunion", pool, 9, BANDS[2], 240, std::pair{1, 1}, 20000);
        }
        if (!layout) {
            std::fprintf(stderr, "levelgen: no layout for the last level\n");
            return 1;
        }
        levels[239] = Made{"nuenroi", *layout, bonus_of(spell, *layout)};
    }

    std::set<std::string> used_racks = {sorted("hurlc"), sorted("erdir"), sorted("nuenroi")};
    for (std::size_t b = 0; b < 3; ++b) {
        const Band& band = BANDS[b];
        // One key word per rack of letters: a common word of the wheel's length, not a plural.
        // A key that reads as another word plus -er, -est or -ed (apter, sager) makes a dull first word.
        auto inflected = [&](const std::string& w) {
            for (std::string_view end : {"er", "est", "ed"}) {
                if (!w.ends_with(end)) continue;
                std::string stem = w.substr(0, w.size() - end.size());
                if (all.contains(stem) || all.contains(stem + "e")) return true;
            }
            return false;
        };
        // One key word per rack of letters: a common word of the wheel's length, not a plural, the
        // plainest one first, then alphabetical.
        std::map<std::string, std::string> key_of_rack;
        for (const Word& w : gen.words()) {
            if (!w.common || w.text.size() != band.wheel || w.text.back() == 's') continue;
            if (std::ranges::any_of(w.counts, [](std::uint8_t c) { return c > 3; })) continue;
            auto [it, fresh] = key_of_rack.emplace(sorted(w.text), w.text);
            if (!fresh && inflected(it->second) && !inflected(w.text)) it->second = w.text;
        }
        struct Rack {
            std::string key;
            std::string letters;
            std::vector<const Word*> spell;
            std::vector<std::string> pool;
            bool plain;
        };
        std::vector<Rack> racks;
        for (auto& [rack, key] : key_of_rack) {
            if (used_racks.contains(rack)) continue;
            Rack r{key, rack, gen.spellable(key), {}, !inflected(key)};
            for (const Word* w : r.spell)
                if (w->common && w->text != key) r.pool.push_back(w->text);
            racks.push_back(std::move(r));
        }
        // Plain keys first, and among them racks with more common words: their words are easier to find.
        std::ranges::stable_sort(racks, [](const Rack& a, const Rack& c) {
            if (a.plain != c.plain) return a.plain;
            return a.pool.size() > c.pool.size();
        });
        std::vector<bool> taken(racks.size(), false);
        // Letters shared by two racks, counted with repeats.
        auto shared = [](const std::string& a, const std::string& c) {
            Counts x = counts_of(a), y = counts_of(c);
            std::size_t n = 0;
            for (std::size_t i = 0; i < 26; ++i)
                n += std::min(x[i], y[i]);
            return n;
        };
        std::vector<std::string> recent;

        std::size_t first = b == 0 ? 0 : b == 1 ? 60 : 170;
        std::size_t last = b == 0 ? 60 : b == 1 ? 170 : 240;
        for (std::size_t index = first; index < last; ++index) {
            if (levels[index]) {
                recent = {sorted(levels[index]->wheel)};
                continue;
            }
            std::size_t count = word_count(index);
            bool made = false;
            for (std::size_t i = 0; i < racks.size() && !made; ++i) {
                const Rack& r = racks[i];
                if (taken[i] || r.pool.size() + 1 < count) continue;
                // Neighbouring levels keep apart: at most all but two letters in common.
                if (std::ranges::any_of(
                        recent, [&](const std::string& o) { return shared(o, r.letters) + 2 > band.wheel; }))
                    continue;
                std::size_t bonus = r.spell.size() - count;
                if (bonus < band.min_bonus || bonus > band.max_bonus) continue;
                auto layout = lay_out(r.key, r.pool, count, band, index + 1, std::nullopt, 400);
                if (!layout) continue;
                taken[i] = true;
                recent.push_back(r.letters);
                if (recent.size() > 6) recent.erase(recent.begin());
                levels[index] =
                    Made{gen.wheel_for(r.key, 0x1e7e1000 + index), *layout, bonus_of(r.spell, *layout)};
                made = true;
            }
            if (!made) {
                std::fprintf(stderr, "levelgen: nothing fits level %zu\n", index + 1);
                return 1;
            }
        }
    }

    std::string text =
        "# Vavuzizov levels, made by tools/levelgen from the wamerican and wamerican-small word lists.\n"
        "# Not edited by hand: change the tool and run it again.\n"
        "# wheel letters | word,column,row,A(cross) or D(own);... | bonus words\n";
    for (const auto& m : levels)
        text += line_of(*m) + "\n";

    // The rules library must read every line and build every grid.
    auto parsed = core::vavuzizov::parse_levels(text);
    if (!parsed || parsed->size() != 240) {
        std::fprintf(stderr, "levelgen: output does not parse: %s\n",
                     parsed ? "count" : parsed.error().c_str());
        return 1;
    }
    for (std::size_t i = 0; i < parsed->size(); ++i) {
        if (auto g = (*parsed)[i].grid(); !g) {
            std::fprintf(stderr, "levelgen: level %zu: %s\n", i + 1, g.error().c_str());
            return 1;
        }
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}
