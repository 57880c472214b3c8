// Prints the benchmark results as ratios to their baselines measured in the same run.
//
//   bench_report [--commands TIMES.txt] [RESULTS.json [MEMORY.txt]]
//
// TIMES.txt holds the whole-process copies of scripts/bench-commands.sh (and of the Wine part of
// scripts/wine-bench.sh), which lead the report; RESULTS.json is Google Benchmark's JSON output
// with several repetitions of every benchmark; MEMORY.txt holds the lines of listing_memory. A ratio is a speed: the baseline's time over
// ours, so above 1 means faster than the baseline. It is the median over every pairing of one
// of our repetitions with one of the baseline's; the bracket gives the 10th and 90th
// percentiles of those pairings, and each time is the median of its repetitions with half the
// 10-90 percentile width around it.

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct samples {
    std::vector<double> ns;     // time per iteration of each repetition
    std::vector<double> bytes;  // bytes per second of each repetition, when reported
    double entries = 0;         // the entries it read, when reported
};

std::map<std::string, samples> results;
std::map<std::string, std::string> errors;

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return NAN;
    std::sort(v.begin(), v.end());
    const double at = p * double(v.size() - 1);
    const std::size_t low = std::size_t(std::floor(at));
    const std::size_t high = std::min(low + 1, v.size() - 1);
    return v[low] + (v[high] - v[low]) * (at - double(low));
}

double median(const std::vector<double>& v) { return percentile(v, 0.5); }

// Half the 10-90 percentile width, relative to the median.
double spread(const std::vector<double>& v) { return (percentile(v, 0.9) - percentile(v, 0.1)) / 2 / median(v); }

std::string time_text(double ns) {
    char text[32];
    if (ns < 1e3) std::snprintf(text, sizeof text, "%.0f ns", ns);
    else if (ns < 1e6) std::snprintf(text, sizeof text, "%.2f us", ns / 1e3);
    else if (ns < 1e9) std::snprintf(text, sizeof text, "%.2f ms", ns / 1e6);
    else std::snprintf(text, sizeof text, "%.2f s", ns / 1e9);
    return text;
}

bool load(const char* file) {
    QFile in(QString::fromLocal8Bit(file));
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", file);
        return false;
    }
    QJsonParseError problem;
    const QJsonDocument document = QJsonDocument::fromJson(in.readAll(), &problem);
    if (document.isNull()) {
        std::fprintf(stderr, "%s: %s\n", file, problem.errorString().toLocal8Bit().constData());
        return false;
    }
    const QJsonObject context = document.object().value("context").toObject();
    // Debian's benchmark library calls itself a debug build; its timing loop runs alike for both
    // sides of every ratio, so the ratios hold.
    std::printf("machine: %d CPUs at %d MHz, load average %s\n", context.value("num_cpus").toInt(),
                context.value("mhz_per_cpu").toInt(),
                QJsonDocument(context.value("load_avg").toArray()).toJson(QJsonDocument::Compact).constData());
    const std::map<QString, double> per_unit = {{"ns", 1.0}, {"us", 1e3}, {"ms", 1e6}, {"s", 1e9}};
    for (const QJsonValue& value : document.object().value("benchmarks").toArray()) {
        const QJsonObject run = value.toObject();
        if (run.value("run_type").toString() != "iteration") continue;
        const std::string name = run.value("run_name").toString(run.value("name").toString()).toStdString();
        if (run.value("error_occurred").toBool()) {
            errors[name] = run.value("error_message").toString().toStdString();
            continue;
        }
        const auto unit = per_unit.find(run.value("time_unit").toString());
        samples& s = results[name];
        s.ns.push_back(run.value("real_time").toDouble() * (unit == per_unit.end() ? 1.0 : unit->second));
        if (run.contains("bytes_per_second")) s.bytes.push_back(run.value("bytes_per_second").toDouble());
        if (run.contains("entries")) s.entries = run.value("entries").toDouble();
    }
    return true;
}

const samples* find(const std::string& name) {
    const auto found = results.find(name);
    if (found == results.end() || found->second.ns.empty()) {
        const auto error = errors.find(name);
        std::printf("  %s: no result%s%s\n", name.c_str(), error == errors.end() ? "" : ": ",
                    error == errors.end() ? "" : error->second.c_str());
        return nullptr;
    }
    return &found->second;
}

struct ratio {
    double median, low, high;
};

// Baseline time over ours, for every pairing of repetitions.
ratio speed(const samples& ours, const samples& base) {
    std::vector<double> r;
    for (double a : ours.ns)
        for (double b : base.ns) r.push_back(b / a);
    return {median(r), percentile(r, 0.1), percentile(r, 0.9)};
}

// Each goal is met when even the slow end of its spread (the 10th percentile of the ratio, the
// 90th of a growth) reaches it, missed when even the fast end does not, and otherwise the run
// was too noisy to tell.
// A goal whose benchmarks gave no result (filtered out, or failed: the line above says which)
// is counted apart: it was not measured, so it is neither met nor missed.
int goals_met = 0, goals_missed = 0, goals_unclear = 0, goals_unmeasured = 0;

std::string verdict(bool met, bool missed, double spread_percent) {
    if (met) {
        ++goals_met;
        return "met";
    }
    if (missed) {
        ++goals_missed;
        return "missed";
    }
    ++goals_unclear;
    char text[64];
    std::snprintf(text, sizeof text, "too noisy to tell (spread +-%.0f %%)", spread_percent);
    return text;
}

// One line: the ratio, both times, and the goal when there is one (a least speed ratio).
void compare(const std::string& title, const std::string& ours_name, const std::string& base_name, double goal = 0,
             const char* goal_text = nullptr) {
    const samples* ours = find(ours_name);
    const samples* base = find(base_name);
    if (!ours || !base) {
        if (goal > 0) ++goals_unmeasured;
        return;
    }
    const ratio r = speed(*ours, *base);
    std::printf("  %-44s %6.2fx [%.2f-%.2f]  ours %9s +-%2.0f%%  base %9s +-%2.0f%%", title.c_str(), r.median, r.low,
                r.high, time_text(median(ours->ns)).c_str(), 100 * spread(ours->ns),
                time_text(median(base->ns)).c_str(), 100 * spread(base->ns));
    if (!ours->bytes.empty() && !base->bytes.empty())
        std::printf("  (%.0f vs %.0f MB/s)", median(ours->bytes) / 1e6, median(base->bytes) / 1e6);
    if (goal > 0)
        std::printf("  goal %s: %s", goal_text,
                    verdict(r.low >= goal, r.high < goal, 100 * (r.high - r.low) / 2 / r.median).c_str());
    std::printf("\n");
}

// What the conversion adds to an open, as a time.
void overhead(const std::string& title, const std::string& ours_name, const std::string& base_name,
              const std::string& plain_name) {
    const samples* ours = find(ours_name);
    const samples* base = find(base_name);
    const samples* plain = find(plain_name);
    if (!ours || !base || !plain) return;
    const double added = median(ours->ns) - median(base->ns);
    std::printf("  %-44s %+7.0f ns per open, %+.0f%% of open(2)\n", title.c_str(), added,
                100 * added / median(plain->ns));
}

// How the time grows from n to 10 n, beside how n log n grows.
void growth(const std::string& title, const std::string& name, std::size_t n, bool with_goal) {
    const samples* small = find(name + "/" + std::to_string(n));
    const samples* large = find(name + "/" + std::to_string(n * 10));
    if (!small || !large) {
        if (with_goal) ++goals_unmeasured;
        return;
    }
    std::vector<double> r;
    for (double a : small->ns)
        for (double b : large->ns) r.push_back(b / a);
    const double nlogn = 10.0 * std::log(double(n * 10)) / std::log(double(n));
    const double m = median(r);
    std::printf("  %-44s %6.2fx [%.2f-%.2f]  n log n grows %.2fx", title.c_str(), m, percentile(r, 0.1),
                percentile(r, 0.9), nlogn);
    if (with_goal) {
        const double high = percentile(r, 0.9), low = percentile(r, 0.1);
        std::printf("  goal no faster than n log n: %s",
                    verdict(high <= nlogn, low > nlogn, 100 * (high - low) / 2 / m).c_str());
    }
    std::printf("\n");
}

// The whole-process copies: "time KEY SECONDS" a run, and facts of the run ("cores 15",
// "bytes big 1073741824", "skipped wine WHY") kept by their first words.
std::map<std::string, std::string> facts;

bool load_commands(const char* file) {
    std::ifstream in(file);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", file);
        return false;
    }
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string word, key;
        double seconds = 0;
        if (!(fields >> word)) continue;
        if (word == "time" && fields >> key >> seconds) {
            samples& s = results["command/" + key];
            s.ns.push_back(seconds * 1e9);
            continue;
        }
        std::string rest;
        std::getline(fields >> std::ws, rest);
        const std::size_t space = rest.find(' ');
        // Facts of one disc are kept by their first two words ("bytes big"), others by one.
        if (word == "bytes" || word == "files" || word == "folders" || word == "rounds" || word == "skipped")
            facts[word + " " + rest.substr(0, space)] = space == std::string::npos ? "" : rest.substr(space + 1);
        else
            facts[word] = rest;
    }
    return true;
}

std::string fact(const std::string& name, const std::string& otherwise = "?") {
    const auto found = facts.find(name);
    return found == facts.end() ? otherwise : found->second;
}

// The bytes per second of every run of a key, for the MB/s beside its time.
void add_speeds(const std::string& key, double bytes) {
    const auto found = results.find("command/" + key);
    if (found == results.end() || bytes <= 0) return;
    found->second.bytes.clear();
    for (double ns : found->second.ns) found->second.bytes.push_back(bytes / (ns / 1e9));
}

// What a file costs beyond its bytes: the copy of many files less the copy of their bytes as one
// file, over the files, for every pairing of runs; the goal is a most.
void per_file_cost(const std::string& many_key, const std::string& one_key, double files, double goal_us) {
    const samples* many = find("command/" + many_key);
    const samples* one = find("command/" + one_key);
    if (!many || !one || files <= 0) {
        ++goals_unmeasured;
        return;
    }
    std::vector<double> us;
    for (double m : many->ns)
        for (double o : one->ns) us.push_back((m - o) / files / 1e3);
    const double m = median(us), low = percentile(us, 0.1), high = percentile(us, 0.9);
    std::printf("  %-44s %6.1f us [%.1f-%.1f]  cp -r %s, one file %s  goal < %.0f us: %s\n",
                "  beyond its bytes, a file costs", m, low, high, time_text(median(many->ns)).c_str(),
                time_text(median(one->ns)).c_str(), goal_us, verdict(high < goal_us, low >= goal_us, 100 * (high - low) / 2 / std::fabs(m)).c_str());
}

// One line of the copies: ours against a baseline, and the least speed ratio it must reach.
struct copy_goal {
    const char* title;
    const char* ours;
    const char* base;
    double goal;  // 0: shown without a goal
    const char* goal_text;
};

const copy_goal big_goals[] = {
    {"  shell cp vs xorriso -extract", "big/shell", "big/xorriso", 1.0, ">= 1.00x"},
    {"  shell cp vs 7zz x", "big/shell", "big/7zz", 0.8, ">= 0.80x"},
    {"  shell cp vs cp from a cdroms-imagefs mount", "big/shell", "big/mounted_cp", 0.8, ">= 0.80x"},
    {"  browser Save As vs shell cp", "big/browser", "big/shell", 1 / 1.2, ">= 0.83x (within 1.2x its time)"},
    {"  shell cp at a terminal vs without one", "big/shell_tty", "big/shell", 0, nullptr},
};
const copy_goal many_goals[] = {
    {"  shell cp -r vs xorriso -extract", "many/shell", "many/xorriso", 1.0, ">= 1.00x"},
    {"  shell cp -r vs 7zz x", "many/shell", "many/7zz", 0.8, ">= 0.80x"},
    {"  shell cp -r vs cp -r from the same mount", "many/shell", "many/mounted_cp", 0, nullptr},
    {"  shell cp -r vs its --jobs 1", "many/shell", "many/shell_jobs1", 0, nullptr},
    {"  browser Save As vs shell cp -r", "many/browser", "many/shell", 1 / 1.2, ">= 0.83x (within 1.2x its time)"},
    {"  shell cp -r at a terminal vs without one", "many/shell_tty", "many/shell", 0, nullptr},
};

template <std::size_t n>
void compare_all(const copy_goal (&goals)[n]) {
    for (const copy_goal& g : goals)
        compare(g.title, std::string("command/") + g.ours, std::string("command/") + g.base, g.goal, g.goal_text);
}

template <std::size_t n>
int goals_of(const copy_goal (&goals)[n]) {
    return int(std::count_if(goals, goals + n, [](const copy_goal& g) { return g.goal > 0; }));
}

void commands() {
    std::printf("\nCopies as users make them: whole processes, their rounds interleaved, on this machine's %s cores\n"
                "(load average %s at the start); the image in the page cache, the copy beside it\n",
                fact("cores").c_str(), fact("load").c_str());
    const double big = std::atof(fact("bytes big", "0").c_str());
    const double many = std::atof(fact("bytes many", "0").c_str());
    const double files = std::atof(fact("files many", "0").c_str());
    const double wine = std::atof(fact("bytes wine", "0").c_str());
    for (const char* who : {"shell", "shell_tty", "browser", "xorriso", "7zz", "mounted_cp"}) {
        add_speeds(std::string("big/") + who, big);
        add_speeds(std::string("many/") + who, many);
    }
    add_speeds("many/shell_jobs1", many);
    add_speeds("one/shell", many);
    add_speeds("wine/host", wine);
    add_speeds("wine/plain_read", wine);
    if (results.find("command/big/shell") == results.end()) {
        const std::string why = fact("skipped commands", "");
        std::printf("  the shell's and the browser's copies: not measured%s%s\n", why.empty() ? "" : ", ", why.c_str());
        goals_unmeasured += goals_of(big_goals) + goals_of(many_goals) + 1;  // and the cost of a file
    } else {
        std::printf("  one file of %.0f MiB, %s rounds\n", big / (1 << 20), fact("rounds commands").c_str());
        compare_all(big_goals);
        std::printf("  %.0f files of 1-8 KiB in %s folders, %.1f MB, %s rounds\n", files, fact("folders many").c_str(),
                    many / 1e6, fact("rounds commands").c_str());
        compare_all(many_goals);
        std::printf("  the shell's cp -r --jobs 1 of those files less its cp of their bytes as one file, over the files\n");
        per_file_cost("many/shell_jobs1", "one/shell", files, 30);
    }
    if (results.find("command/wine/host") == results.end()) {
        const std::string why = fact("skipped wine", "");
        std::printf("  under Wine: not measured%s%s\n", why.empty() ? "" : ", ", why.c_str());
        ++goals_unmeasured;
        return;
    }
    std::printf("  under Wine, a file of %.0f MiB to a file beside it, %s rounds\n", wine / (1 << 20),
                fact("rounds wine").c_str());
    compare("  cdroms-host.exe cat vs ReadFile at 1 MiB", "command/wine/host", "command/wine/plain_read", 1 / 1.1,
            ">= 0.91x (within 1.1x its time)");
}

void memory(const char* file) {
    std::ifstream in(file);
    std::map<std::pair<std::string, std::size_t>, std::pair<std::vector<double>, std::vector<double>>> seen;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string word, method;
        std::size_t n = 0;
        double peak = 0, heap = 0;
        if (fields >> word >> method >> n >> peak >> heap && word == "memory") {
            seen[{method, n}].first.push_back(peak);
            seen[{method, n}].second.push_back(heap);
        }
    }
    std::printf("\nListing memory, bytes per listed entry (median of %zu fresh processes, +- half the 10-90 width)\n",
                seen.empty() ? std::size_t(0) : seen.begin()->second.first.size());
    std::printf("  %-8s %22s %22s %22s %22s\n", "entries", "module peak RSS", "plain peak RSS", "module heap held",
                "plain heap held");
    for (std::size_t n : {1000, 10000, 100000}) {
        const auto m = seen.find({"module", n});
        const auto p = seen.find({"plain", n});
        if (m == seen.end() || p == seen.end()) continue;
        auto cell = [](const std::vector<double>& v) {
            char text[40];
            std::snprintf(text, sizeof text, "%.0f +-%.0f", median(v), (percentile(v, 0.9) - percentile(v, 0.1)) / 2);
            return std::string(text);
        };
        std::printf("  %-8zu %22s %22s %22s %22s\n", n, cell(m->second.first).c_str(), cell(p->second.first).c_str(),
                    cell(m->second.second).c_str(), cell(p->second.second).c_str());
    }
}

// The image of a million entries: its tree read at the mount, the time of an entry (a most),
// and beside xorriso -find on the same image.
void large_image() {
    std::printf("\nReading the tree of a large image at its mount, the image in the page cache\n");
    const std::string ours_name = "image/list_large/real_time", base_name = "image/xorriso_find_large/real_time";
    if (results.count(ours_name) == 0 && errors.count(ours_name) == 0) {
        std::printf("  not measured: no --large image (scripts/bench.sh makes it)\n");
        ++goals_unmeasured;
        return;
    }
    const samples* ours = find(ours_name);
    if (!ours || ours->entries <= 0) {
        if (ours) std::printf("  the large image's entries were not counted\n");
        ++goals_unmeasured;
        return;
    }
    const double n = ours->entries;
    const double m = median(ours->ns) / n / 1e3, low = percentile(ours->ns, 0.1) / n / 1e3, high = percentile(ours->ns, 0.9) / n / 1e3;
    std::printf("  %-44s %6.2f us [%.2f-%.2f]  %.0f entries in %s, %.0f entries/s  goal <= 2 us: %s\n", "mount to first listing, an entry", m,
                low, high, n, time_text(median(ours->ns)).c_str(), n / (median(ours->ns) / 1e9),
                verdict(high <= 2.0, low > 2.0, 100 * (high - low) / 2 / m).c_str());
    compare("mount to first listing vs xorriso -find", ours_name, base_name);
}

// The module's own figures, below the commands.
bool module_figures(const char* results_file, const char* memory_file) {
    std::printf("\nThe module's own figures, inside one process\n");
    if (!load(results_file)) return false;
    std::printf("\nStream reads from the page cache (block size 2048)\n");
    const char* sizes[] = {"2048x1", "2048x32", "2048x512"};
    const char* shown[] = {"2048 B one block a read", "2048 x 32 blocks a read", "1 MiB a read"};
    for (int i = 0; i < 3; ++i) {
        const std::string s = sizes[i];
        const double goal_lseek = i == 0 ? 1.0 : i == 2 ? 0.98 : 0;
        const double goal_pread = i == 0 ? 0.9 : i == 2 ? 0.98 : 0;
        compare(std::string(shown[i]) + " vs lseek+read", "stream/module/" + s, "stream/lseek+read/" + s, goal_lseek,
                i == 0 ? ">= 1.00x" : ">= 0.98x");
        compare(std::string(shown[i]) + " vs pread", "stream/module/" + s, "stream/pread/" + s, goal_pread,
                i == 0 ? ">= 0.90x" : ">= 0.98x");
    }

    std::printf("\nCopying a 1 GiB file of a disc image mounted through FUSE, 1 MiB a read, to /dev/null\n");
    compare("module vs cat on the same mount", "image/module_copy/real_time", "image/cat/real_time", 0.9,
            ">= 0.90x");
    compare("module vs xorriso -extract from the image", "image/module_copy/real_time",
            "image/xorriso_extract/real_time", 1.0, ">= 1.00x");
    compare("module vs cat IMAGE from the page cache", "image/module_copy/real_time", "image/cat_image/real_time",
            0.5, ">= 0.50x");
    compare("cat on the mount vs xorriso -extract", "image/cat/real_time", "image/xorriso_extract/real_time");
    std::printf("\nListing an image of 10,000 files\n");
    compare("mount + ls -lR + unmount vs xorriso -find -exec lsdl", "image/ls_10000/real_time",
            "image/xorriso_ls_10000/real_time", 0.5, ">= 0.50x (at most twice the time)");

    large_image();

    std::printf("\nUTF-8 to UTF-16, count then fill (with alloc: the exact room taken from the heap between the two,\n"
                "as the opening code does; fromUtf8 allocates its result, iconv fills a buffer it is given)\n");
    const char* kinds[] = {"ascii64", "mixed30", "four_byte"};
    const char* kind_shown[] = {"64-byte ASCII paths", "paths, 30% 2-3 byte chars", "4-byte-heavy text"};
    for (int i = 0; i < 3; ++i) {
        const std::string k = std::string("/") + kinds[i];
        const std::string t = kind_shown[i];
        compare(t + ": vs fromUtf8", "utf8/count+fill" + k, "utf8/QString::fromUtf8" + k, i == 0 ? 1.0 : 0, ">= 1.00x");
        compare(t + ": with alloc vs fromUtf8", "utf8/count+alloc+fill" + k, "utf8/QString::fromUtf8" + k);
        compare(t + ": vs iconv", "utf8/count+fill" + k, "utf8/iconv" + k, i == 0 ? 0 : 1.5, ">= 1.50x");
        compare(t + ": with alloc vs iconv", "utf8/count+alloc+fill" + k, "utf8/iconv" + k);
    }

    std::printf("\nOpening by UTF-8 path, open and close (_wopen: the runtime given the converted path)\n");
    const char* paths[] = {"short", "non_ascii", "long_prefixed"};
    for (const char* p : paths) {
        const std::string s = std::string("/") + p;
        compare(std::string(p) + ": open_utf8 vs open(2)", "open/open_utf8" + s, "open/open(2)" + s);
        compare(std::string(p) + ": open_utf8 vs _wopen", "open/open_utf8" + s, "open/_wopen" + s);
        compare(std::string(p) + ": _wopen vs open(2)", "open/_wopen" + s, "open/open(2)" + s, 1 / 1.5, ">= 0.67x");
        overhead(std::string(p) + ": the conversion adds", "open/open_utf8" + s, "open/_wopen" + s, "open/open(2)" + s);
    }

    std::printf("\nA disc's identity: the shell's ls (every file opened for its size) on a FUSE-mounted image\n");
    compare("ls of 100000 entries vs tree of them", "volume/ls/100000/iterations:1/repeats:3/real_time",
            "volume/tree/100000/iterations:1/repeats:3/real_time", 1 / 2.0, ">= 0.50x");
    compare("ls vs the driver's own open of every file", "volume/ls/100000/iterations:1/repeats:3/real_time",
            "volume/open_each/100000/iterations:1/repeats:3/real_time");
    compare("ls vs tree of 100000 on a directory disc", "volume/ls_directory/100000/iterations:1/real_time",
            "volume/tree_directory/100000/iterations:1/real_time", 1 / 2.0, ">= 0.50x");
    compare("ls of looping UDF structures vs without them", "volume/ls_hostile/real_time", "volume/ls_plain/real_time",
            1 / 2.0, ">= 0.50x");

    std::printf("\nListing vs readdir + lstat + case-insensitive sort (goal: within 1.5x of its time, >= 0.67x)\n");
    for (std::size_t n : {1000, 10000, 100000}) {
        const std::string s = "/" + std::to_string(n);
        compare(std::to_string(n) + " entries: children()", "listing/children" + s, "listing/readdir+lstat+sort" + s,
                1 / 1.5, ">= 0.67x");
        compare(std::to_string(n) + " entries: children() + next() walk", "listing/children+walk" + s,
                "listing/readdir+lstat+sort" + s, 1 / 1.5, ">= 0.67x");
    }
    std::printf("  growth of the time with ten times the entries:\n");
    for (std::size_t n : {1000, 10000}) {
        const std::string step = std::to_string(n) + " -> " + std::to_string(n * 10);
        growth("children() + walk, " + step, "listing/children+walk", n, true);
        growth("readdir + lstat + sort, " + step, "listing/readdir+lstat+sort", n, false);
    }
    if (memory_file) memory(memory_file);

    std::printf("\nWhole host path over the sample disc vs find + cat of the same tree\n");
    compare("host program (loads the module) vs find+cat", "host/host_walk_process/real_time", "host/find+cat_process/real_time");
    compare("walk in a process with the module loaded", "host/module_in_process", "host/find+cat_process/real_time");

    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const char* command_times = nullptr;
    std::vector<const char*> files;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--commands" && i + 1 < argc) command_times = argv[++i];
        else files.push_back(argv[i]);
    }
    if (files.size() > 2 || (files.empty() && !command_times)) {
        std::fprintf(stderr, "usage: %s [--commands TIMES.txt] [RESULTS.json [MEMORY.txt]]\n", argv[0]);
        return 2;
    }
    if (command_times && !load_commands(command_times)) return 1;
    std::printf("Ratios are speeds, the baseline's time over ours (above 1: faster than the baseline): the\n"
                "median over all pairings of repetitions, [10th-90th percentile]; times are medians,\n"
                "+- half their 10-90 percentile width. A goal is met when the whole bracket reaches it,\n"
                "missed when none of it does, and otherwise too noisy to tell.\n");
    if (command_times) commands();
    if (!files.empty() && !module_figures(files[0], files.size() == 2 ? files[1] : nullptr)) return 1;

    std::printf("\ngoals: %d met, %d missed, %d too noisy to tell", goals_met, goals_missed, goals_unclear);
    if (goals_unmeasured > 0) std::printf(", %d not measured in this run", goals_unmeasured);
    std::printf("\n");
    return 0;
}
