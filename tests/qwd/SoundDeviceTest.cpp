// Playback and recording on a real sound system: a private PulseAudio daemon of the test with a
// null sink and a null source (a sound device that needs no sound card), reached through the
// default Qt Multimedia back-end. Without the daemon installed the tests are skipped; the path
// without any device is tested on its own.
#include "CPipe.h"
#include "CSoundOut.h"
#include "QtTestSupport.h"
#include "QwdNotifyMessages.h"
#include "TestRoot.h"
#include "WaveTestFiles.h"

#include <QAudioDevice>
#include <QMediaDevices>

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Plays and records through CPipe against a sound daemon that the test starts itself.
// CTestSoundServer writes a start script, spawns the daemon and waits for its socket; the first
// test then points PULSE_SERVER there, plays files from MakeWave and records into sound1.wav. The
// variable and the current folder are process-wide, so the variable is set before Qt Multimedia is
// asked for a device, and the folder is put back after recording. The second test names a socket
// that does not exist and skips if Qt still reports an output.
extern char** environ;

namespace
{
// Searches three fixed folders, not PATH; an empty result leaves the server object not running.
std::string FindProgram(const char* name)
{
    for (const char* dir : {"/usr/bin", "/bin", "/usr/local/bin"})
    {
        const std::string path = std::string(dir) + "/" + name;
        if (access(path.c_str(), X_OK) == 0)
            return path;
    }
    return std::string();
}

// A PulseAudio daemon in a folder of the test, stopped when the object goes.
class CTestSoundServer
{
public:
    explicit CTestSoundServer(const std::string& folder) : m_folder(folder)
    {
        const std::string program = FindProgram("pulseaudio");
        if (program.empty())
            return;
        std::filesystem::create_directories(folder + "/run");
        std::filesystem::create_directories(folder + "/config");
        m_socket = folder + "/native";
        // This script is the daemon's whole setup, since -n below skips the stock one.
        // auth-anonymous=1 lets the test connect without sharing a cookie with a daemon that has
        // another HOME.
        TestRoot::WriteFile(folder + "/default.pa", "load-module module-null-sink sink_name=test_sink\n"
                                                    "load-module module-null-source source_name=test_source\n"
                                                    "load-module module-native-protocol-unix auth-anonymous=1 socket=" +
                                                        m_socket +
                                                        "\n"
                                                        "set-default-sink test_sink\n"
                                                        "set-default-source test_source\n");
        // Started with posix_spawn: the test process has threads, so no code runs between fork
        // and exec.
        std::vector<std::string> env;
        // HOME, XDG_CONFIG_HOME and PULSE_ variables are dropped from the copy, so the daemon sees
        // just the values added below, not a PULSE_SERVER set in this process. rfind at position 0
        // tests the prefix.
        for (char** e = environ; *e; ++e)
        {
            const std::string entry = *e;
            if (entry.rfind("HOME=", 0) != 0 && entry.rfind("XDG_CONFIG_HOME=", 0) != 0 &&
                entry.rfind("PULSE_", 0) != 0)
                env.push_back(entry);
        }
        env.push_back("HOME=" + folder);
        env.push_back("XDG_CONFIG_HOME=" + folder + "/config");
        env.push_back("PULSE_RUNTIME_PATH=" + folder + "/run");
        std::vector<char*> envp;
        // Pointers are taken only once env is complete, because a later push_back could move the
        // strings. The same goes for args.
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        const std::string script = folder + "/default.pa";
        const std::string log = folder + "/pulseaudio.log";
        // --daemonize=no makes m_pid the daemon itself, the process to signal and reap;
        // --exit-idle-time=-1 keeps it alive while no client is connected.
        std::vector<std::string> args = {"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1",
                                         "--disallow-exit", "--use-pid-file=no", "--log-target=stderr",
                                         "-F", script};
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Actions run in the order added, so stderr, the daemon's log target, joins the file just
        // opened as descriptor 1.
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        // A successful spawn does not mean the daemon listens yet, so its socket file is the sign.
        // After a timeout m_pid stays set and the destructor still ends the process.
        m_bRunning = m_pid > 0 && WaitFor([&] { return std::filesystem::exists(m_socket); }, 10000);
    }
    ~CTestSoundServer()
    {
        // Without this check, a pid of -1 would make kill signal every process it may reach.
        // waitpid then blocks until the daemon has exited.
        if (m_pid > 0)
        {
            kill(m_pid, SIGTERM);
            int status = 0;
            waitpid(m_pid, &status, 0);
        }
    }
    bool IsRunning() const { return m_bRunning; }
    std::string Address() const { return "unix:" + m_socket; }

private:
    std::string m_folder;
    std::string m_socket;
    pid_t m_pid = -1;
    bool m_bRunning = false;
};

// Mono 16-bit sound at 22050 Hz takes 44100 bytes a second, so 200000 bytes last about 4.5 s.
std::string MakeWave(const std::string& path, size_t bytes)
{
    Bytes chunks;
    PutChunk(chunks, "fmt ", PcmFormat(1, 22050, 16, true));
    PutChunk(chunks, "data", Pattern(bytes));
    WriteBytes(path, RiffWave(chunks));
    return path;
}
} // namespace

TEST(SoundDevice, PlaysAndRecordsOnTheSoundSystem)
{
    TestRoot root;
    CTestSoundServer server(root / "pulse");
    if (!server.IsRunning())
        GTEST_SKIP() << "no PulseAudio daemon to act as the test sound device";
    setenv("PULSE_SERVER", server.Address().c_str(), 1);
    if (QMediaDevices::defaultAudioOutput().isNull())
        GTEST_SKIP() << "Qt Multimedia does not see the test sound device";

    CMessageRecorder recorder;
    {
        CPipe pipe(recorder.Hwnd());
        // About 140 ms of sound: played in real time by the null sink.
        pipe.StartPlayingFromFile(MakeWave(root / "ring.wav", 6000).c_str());
        ASSERT_TRUE(PumpUntil([&] { return recorder.Messages().size() == 2; }, 10000));
        EXPECT_EQ(recorder.Messages()[0].message, WM_APP_SOUND_PLAYING_BEGIN);
        EXPECT_EQ(recorder.Messages()[1].message, WM_APP_SOUND_PLAYING_END);

        // Stopped at once and started again, as the console does for each sound.
        pipe.StartPlayingFromFile(MakeWave(root / "long.wav", 200000).c_str());
        pipe.StopPlayingFromFile();
        EXPECT_FALSE(pipe.GetSoundOut().IsDeviceOpen());
        pipe.StartPlayingFromFile((root / "ring.wav").c_str());
        // Two notices from the first sound plus two each from the stopped and the restarted one;
        // strict alternation shows that no playback began before the last had ended.
        ASSERT_TRUE(PumpUntil([&] { return recorder.Messages().size() == 6; }, 10000));
        for (size_t i = 0; i < 6; ++i)
            EXPECT_EQ(recorder.Messages()[i].message, i % 2 ? WM_APP_SOUND_PLAYING_END : WM_APP_SOUND_PLAYING_BEGIN);
    }

    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(root.Path());
    {
        CPipe pipe;
        pipe.StartRecordingToFile();
        ASSERT_TRUE(pipe.IsRecording());
        // Half a second of the null source's silence.
        ASSERT_TRUE(WaitFor([&] { return std::filesystem::file_size(root / "sound1.wav") > 46 + 20000; }));
        pipe.StopRecordingToFile();
    }
    std::filesystem::current_path(previous);
    const Bytes file = ReadBytes(root / "sound1.wav");
    ASSERT_GT(file.size(), 46u + 20000);
    // The size is little-endian in bytes 42 to 45. The top byte is widened first, as shifting it
    // as an int could reach the sign bit.
    const uint32_t dataSize = file[42] | (file[43] << 8) | (file[44] << 16) | (uint32_t(file[45]) << 24);
    EXPECT_EQ(dataSize, file.size() - 46);
    EXPECT_EQ(dataSize % 2, 0u);
}

// Without any sound device nothing plays and nothing is posted; the file error still reaches the
// caller.
TEST(SoundDevice, NoDevice)
{
    TestRoot root;
    setenv("PULSE_SERVER", ("unix:" + (root / "no-such-socket")).c_str(), 1);
    if (!QMediaDevices::defaultAudioOutput().isNull())
        GTEST_SKIP() << "this process already knows a sound device";
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(root.Path());
    CMessageRecorder recorder;
    CPipe pipe(recorder.Hwnd());
    pipe.StartPlayingFromFile(MakeWave(root / "ring.wav", 6000).c_str());
    EXPECT_FALSE(pipe.IsPlaying());
    EXPECT_FALSE(pipe.GetSoundOut().IsDeviceOpen());
    pipe.StartRecordingToFile();
    EXPECT_FALSE(pipe.IsRecording());
    // Notices arrive through the event queue, so it is pumped before an empty recorder can count
    // as proof.
    PumpEvents(30);
    EXPECT_TRUE(recorder.Messages().empty());
    EXPECT_THROW(pipe.StartPlayingFromFile((root / "missing.wav").c_str()), CPipeException);
    std::filesystem::current_path(previous);
}
