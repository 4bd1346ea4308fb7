// Counted pointers, typed settings and the settings stores over INI files, INI text and
// JSON files.
#include "framework/settings/CountedPtr.h"
#include "framework/settings/IniSettingsStore.h"

#include <Poco/Exception.h>
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace test_inisetting {

namespace {

using Vyr::CountedPtr;
using Vyr::IniMemory;
using Vyr::IniSaver;
using Vyr::IniSetting;

// Opened in binary mode, so comparisons see the line ends exactly as written. A file that cannot
// be opened gives an empty string.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteFile(const std::string& path, const std::string& text)
{
    // The temporary stream ends with this statement, which flushes and closes the file before a
    // saver opens it.
    std::ofstream(path, std::ios::binary) << text;
}

// Counts its own destruction in the caller's variable, which must therefore outlive the last
// handle.
struct Tracked
{
    explicit Tracked(int* deletions) : deletions(deletions) {}
    virtual ~Tracked() { ++*deletions; }
    int* deletions;
};

TEST(CountedPtr, LastHandleDeletesTheObjectOnce)
{
    int deletions = 0;
    {
        CountedPtr<Tracked> first(new Tracked(&deletions));
        CountedPtr<Tracked> second = first;
        EXPECT_EQ(first.UseCount(), 2);
        // The list holds two more handles, so the count goes from 2 to 4. Releasing first leaves
        // 3, and clearing the list leaves only second, which still keeps the object alive.
        std::vector<CountedPtr<Tracked>> list{first, second};
        EXPECT_EQ(first.UseCount(), 4);
        first.Release();
        EXPECT_FALSE(first);
        EXPECT_EQ(second.UseCount(), 3);
        list.clear();
        EXPECT_EQ(deletions, 0);
        EXPECT_EQ(second->deletions, &deletions);
    }
    EXPECT_EQ(deletions, 1);

    CountedPtr<Tracked> empty(nullptr);
    EXPECT_FALSE(empty);
    EXPECT_EQ(empty.UseCount(), 0);
    empty.Release();
    CountedPtr<Tracked> copy = empty;
    EXPECT_EQ(copy.Get(), nullptr);
}

TEST(IniSetting, ScalarsSaveAndLoadWithTheirDefaults)
{
    bool flag = true;
    bool flagFromInt = true;
    int number = 42;
    // Beyond the range of int, so the int-typed setting saves it as 3000000000 - 4294967296 =
    // -1294967296, and loading that text gives the same unsigned value back.
    unsigned mask = 3000000000u;
    float level = 0.2f;
    float step = 5;
    std::string text = "abc";
    // Each setting works through the pointer it is given, so Save reads and Load changes the
    // variables above. Where there is a second template argument, it is the type in which the
    // default is passed.
    const std::vector<CountedPtr<Vyr::IIniSaveable>> settings{
        CountedPtr<Vyr::IIniSaveable>(new IniSetting<bool>("Flag", &flag, false)),
        CountedPtr<Vyr::IIniSaveable>(new IniSetting<bool, int>("FlagI", &flagFromInt, 2)),
        CountedPtr<Vyr::IIniSaveable>(new IniSetting<int>("Number", &number, -1)),
        CountedPtr<Vyr::IIniSaveable>(new IniSetting<unsigned, int>("Mask", &mask, -1)),
        CountedPtr<Vyr::IIniSaveable>(new IniSetting<float, double>("Level", &level, 0.1)),
        CountedPtr<Vyr::IIniSaveable>(new IniSetting<float, int>("Step", &step, 3)),
        CountedPtr<Vyr::IIniSaveable>(
            new IniSetting<std::string, const char*>("Text", &text, "def")),
    };
    IniMemory store;
    for (const auto& s : settings)
        s->Save(store);
    // Lines are ordered by key, not by the order of saving, and FlagI comes ahead of its own
    // prefix Flag.
    EXPECT_EQ(store.ToString(), "FlagI=1\nFlag=1\nLevel=0.2\nMask=-1294967296\nNumber=42\n"
                                "Step=5\nText=abc\n");
    EXPECT_TRUE(store.section.empty());

    // With no keys to find, each setting takes its default, converted to the variable's type: 2
    // becomes true for FlagI, and -1 becomes 4294967295 for Mask.
    IniMemory empty;
    for (const auto& s : settings)
        s->Load(empty);
    EXPECT_FALSE(flag);
    EXPECT_TRUE(flagFromInt);
    EXPECT_EQ(number, -1);
    EXPECT_EQ(mask, 4294967295u);
    EXPECT_FLOAT_EQ(level, 0.1f);
    EXPECT_EQ(step, 3.0f);
    EXPECT_EQ(text, "def");

    for (const auto& s : settings)
        s->Load(store);
    EXPECT_TRUE(flag);
    EXPECT_EQ(mask, 3000000000u);
    EXPECT_EQ(text, "abc");
}

TEST(IniSetting, VectorsUseOneKeyPerElementInTheirSection)
{
    std::vector<int> slope{2, 3};
    IniSetting<std::vector<int>> setting("Slope", "Slope", &slope, {1, 1});
    IniMemory store;
    setting.Save(store);
    EXPECT_EQ(store.ToString(), "\n[Slope]\nSlopeField0=2\nSlopeField1=3\n");

    // The section is matched without regard to case. SlopeField1 gives 7, the absent SlopeField0
    // gives the default 1, and SlopeField2 has no element to go to.
    IniMemory partial("[slope]\nSlopeField1=7\nSlopeField2=9\n");
    setting.Load(partial);
    EXPECT_EQ(slope, (std::vector<int>{1, 7})); // never resized; element 0 from the default

    std::vector<int> longer(12, 5);
    IniSetting<std::vector<int>> eleven("K", "K", &longer, {0});
    IniMemory keys;
    eleven.Save(keys);
    EXPECT_TRUE(keys.HasKey("K", "KField10"));
    longer.assign(12, 6);
    IniMemory nothing;
    eleven.Load(nothing);
    EXPECT_EQ(longer[0], 0);  // from the default
    EXPECT_EQ(longer[11], 6); // beyond the default: keeps its value
}

TEST(IniSetting, EightBitElementsTravelAsSignedInts)
{
    // As signed 8-bit numbers 0x80 and 0xFF are -128 and -1, and that is the text saved. Loading
    // narrows the numbers back to the same bits.
    std::vector<char> bytes{static_cast<char>(0x80), static_cast<char>(0xFF), 1};
    IniSetting<std::vector<char>> setting("Digital", "Digital", &bytes, {0, 0, 0});
    IniMemory store;
    setting.Save(store);
    EXPECT_EQ(store.GetRaw("Digital", "DigitalField0", ""), "-128");
    EXPECT_EQ(store.GetRaw("Digital", "DigitalField1", ""), "-1");
    bytes.assign(3, 0);
    setting.Load(store);
    EXPECT_EQ(bytes, (std::vector<char>{static_cast<char>(0x80), static_cast<char>(0xFF), 1}));
    store.SetRaw("Digital", "DigitalField2", "257");
    setting.Load(store);
    EXPECT_EQ(bytes[2], 1); // low 8 bits
}

class IniSaverTest : public ::testing::Test
{
protected:
    // Only builds a path and creates nothing, so a name such as no/folder/copy.ini leads into a
    // folder that does not exist and makes a write fail.
    std::string PathOf(const char* name) const
    {
        return QDir(dir.path()).filePath(name).toStdString();
    }
    QTemporaryDir dir;
};

// Registered settings point at these members, so the object has to stay in place for as long as a
// store loads into it or saves from it.
struct Variables
{
    int poll = 0;
    float frequency = 0;
    std::vector<int> slope{0, 0};

    void Register(Vyr::IniSettingsStore& store)
    {
        store.Add(IniSetting<int>("Poll", &poll, 1));
        store.Add(IniSetting<float, double>("Frequency", &frequency, 1000.0));
        store.Add(IniSetting<std::vector<int>>("Slope", "Slope", &slope, {1, 1}));
        store.Append(IniSetting<int>("Poll", &poll, 1)); // registered twice on purpose
    }
};

TEST_F(IniSaverTest, MissingFileGivesDefaultsAndSaveCreatesIt)
{
    const std::string path = PathOf("Settings.ini");
    IniSaver saver(path, false, false);
    EXPECT_EQ(saver.fileName, path);
    EXPECT_EQ(IniSaver::DefaultFileName(), "Settings.ini");
    EXPECT_EQ(saver.directory, QCoreApplication::applicationDirPath().toStdString() + "/");
    EXPECT_EQ(saver.File().path, path);
    // With true as the second argument the name is placed under the saver's directory, while the
    // saver above uses its path as given. Nothing is saved through this one, so it leaves no file
    // there.
    IniSaver beside("unsaved-test.ini", true, false);
    EXPECT_EQ(beside.fileName, "unsaved-test.ini");
    EXPECT_EQ(beside.File().path, saver.directory + "unsaved-test.ini");

    Variables v;
    v.Register(saver);
    // Both Poll entries count. They share one key and one variable, so the saved text still has a
    // single Poll line.
    EXPECT_EQ(saver.settings.size(), 4u);
    saver.Load();
    EXPECT_EQ(v.poll, 1);
    EXPECT_EQ(v.frequency, 1000.0f);
    EXPECT_EQ(v.slope, (std::vector<int>{1, 1}));

    v.poll = 0;
    EXPECT_TRUE(saver.Save());
    EXPECT_EQ(ReadFile(path), "Frequency=1000\nPoll=0\n\n[Slope]\nSlopeField0=1\nSlopeField1=1\n");
}

TEST_F(IniSaverTest, LoadFromMergesOverTheStoreAndReappliesIt)
{
    const std::string path = PathOf("Settings.ini");
    WriteFile(path, "Poll=0\nFrequency=5\n");
    IniSaver saver(path, false, false);
    Variables v;
    v.Register(saver);
    saver.Load();
    EXPECT_EQ(v.frequency, 5.0f);

    // A key the loaded file lacks takes what the store last held, not the current value.
    v.frequency = 77;
    v.poll = 3;
    const std::string config = PathOf("config.ini");
    // POLL matches Poll, giving 2. Frequency is absent here and returns to the stored 5, not 77.
    // SlopeField1 gives 4, and SlopeField0, found in neither file, takes its default 1.
    WriteFile(config, "POLL=2\n[Slope]\nSlopeField1=4\n");
    EXPECT_TRUE(saver.LoadFrom(config));
    EXPECT_EQ(v.poll, 2);
    EXPECT_EQ(v.frequency, 5.0f);
    EXPECT_EQ(v.slope, (std::vector<int>{1, 4}));

    v.poll = 9;
    EXPECT_FALSE(saver.LoadFrom(PathOf("absent.ini")));
    EXPECT_EQ(v.poll, 2); // re-applied although nothing was read
}

TEST_F(IniSaverTest, SaveAsWritesOwnFileFirstThenTheWholeStore)
{
    const std::string path = PathOf("Settings.ini");
    // No setting is registered for this key, yet loading keeps it in the store and both saved
    // files carry it.
    WriteFile(path, "Unregistered=x\n");
    {
        IniSaver saver(path, false, true);
        // Destroyed before the saver, since it is declared after it. That works because the
        // saver's destructor writes what the store holds and does not read these variables again.
        Variables v;
        v.Register(saver);
        saver.Load();
        v.poll = 4;
        const std::string copy = PathOf("copy.ini");
        EXPECT_TRUE(saver.SaveAs(copy));
        const std::string expected = "Frequency=1000\nPoll=4\nUnregistered=x\n\n[Slope]\n"
                                     "SlopeField0=1\nSlopeField1=1\n";
        EXPECT_EQ(ReadFile(copy), expected);
        EXPECT_EQ(ReadFile(path), expected);

        v.poll = 5;
        // The copy fails because its folder is missing, but by then the saver has written its own
        // file, which already holds Poll=5.
        EXPECT_FALSE(saver.SaveAs(PathOf("no/folder/copy.ini")));
        EXPECT_FALSE(saver.LastError().empty());
        EXPECT_NE(ReadFile(path).find("Poll=5\n"), std::string::npos);
        v.poll = 6; // not saved: the destructor writes the store as it is
    }
    EXPECT_NE(ReadFile(path).find("Poll=5\n"), std::string::npos);
}

TEST_F(IniSaverTest, SaveReportsAnUnwritableFile)
{
    IniSaver saver(PathOf("no/folder/Settings.ini"), false, false);
    Variables v;
    v.Register(saver);
    EXPECT_FALSE(saver.Save());
    EXPECT_FALSE(saver.LastError().empty());
}

TEST(IniParser, MovesSettingsThroughText)
{
    Vyr::IniParser parser;
    Variables v;
    v.Register(parser);
    // Load moves this text into the variables. SlopeField1 is missing, so the second element takes
    // its default 1.
    parser.SetText("Poll=7\n[Slope]\nSlopeField0=3\n");
    parser.Load();
    EXPECT_EQ(v.poll, 7);
    EXPECT_EQ(v.slope, (std::vector<int>{3, 1}));
    v.frequency = 0.5f;
    parser.Save();
    EXPECT_EQ(parser.GetText(), "Frequency=0.5\nPoll=7\n\n[Slope]\nSlopeField0=3\nSlopeField1=1\n");
    parser.Clear();
    EXPECT_TRUE(parser.settings.empty());
}

TEST_F(IniSaverTest, JsonSaverWritesItsFileOnlyWhenDestroyed)
{
    const std::string path = PathOf("s.json");
    Variables v;
    {
        Vyr::JsonSaver saver(path, false, true);
        v.Register(saver);
        saver.Load();
        EXPECT_EQ(v.poll, 1);
        v.poll = 8;
        // Save only copies the variables into the tree: GetValue sees 8 while there is no file
        // yet. The write waits for the end of this block.
        saver.Save();
        EXPECT_FALSE(QFile::exists(QString::fromStdString(path)));
        EXPECT_EQ(saver.GetValue("Poll"), "8");
        EXPECT_EQ(saver.GetValue("Nothing"), "");
        EXPECT_NE(saver.GetValue(".").find("\"Poll\": 8"), std::string::npos);

        saver.ApplyNameValue(R"({"name": "Extra.Key", "value": "v"})");
        EXPECT_EQ(saver.GetValue("Extra.Key"), "v");
        saver.ApplyNameValue(R"({"name": "Ignored", "value": ""})");
        EXPECT_EQ(saver.GetValue("Ignored"), "");
        // Text that is not JSON throws to the caller. The store stays usable, and its destructor
        // still writes the file that is loaded again below.
        EXPECT_THROW(saver.ApplyNameValue("{not json"), Poco::Exception);
    }
    Vyr::JsonSaver again(path, false, false);
    Variables w;
    w.Register(again);
    again.Load();
    EXPECT_EQ(w.poll, 8);
    EXPECT_EQ(again.GetValue("Extra.Key"), "v");

    // The name "." stands for the whole tree. The value is itself parsed as JSON and replaces
    // everything, so Poll becomes 3 and Extra.Key is gone.
    again.ApplyNameValue(R"({"name": ".", "value": "{\"Poll\": 3}"})");
    again.Load();
    EXPECT_EQ(w.poll, 3);
    EXPECT_EQ(again.GetValue("Extra.Key"), "");
}

} // namespace

} // namespace test_inisetting
