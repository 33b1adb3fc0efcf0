#pragma once

// Files, shell words and a fixture for the tests that run the real lorvandine-clean.

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern char **environ;

inline std::string readFile(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline void writeFile(const std::filesystem::path &path, const std::string &data)
{
    std::ofstream(path, std::ios::binary) << data;
}

// The text as one single-quoted shell word.
inline std::string quote(const std::string &s)
{
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// Starts the cleaner with the arguments after its name, without a shell, so that signals reach
// it and not a shell around it; redirect adds what its descriptors need to the spawn's file
// actions. Returns its process id, or -1 when it could not be started.
template<typename Redirect>
pid_t spawnCleaner(const std::vector<std::string> &arguments, Redirect redirect)
{
    std::vector<std::string> words {LORVANDINE_CLEAN};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    redirect(actions);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

struct Result
{
    int status = -1;
    std::string out, err;
};

// Runs the real program in a fresh folder with the given standard input.
class CleanerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_dir = std::filesystem::temp_directory_path() /
            ("lorvandine-clean-test-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
        // The user's own configuration must not leak into the results.
        ::setenv("XDG_CONFIG_HOME", (m_dir / "config").c_str(), 1);
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }

    Result run(const std::vector<std::string> &arguments, const std::string &input = {},
               const std::string &prefix = {})
    {
        writeFile(m_dir / "stdin", input);
        std::string command = prefix + quote(LORVANDINE_CLEAN);
        for (const std::string &a : arguments)
            command.append(" ").append(quote(a));
        command += " < " + quote(m_dir / "stdin") + " > " + quote(m_dir / "stdout") + " 2> " +
            quote(m_dir / "stderr");
        const int raw = std::system(command.c_str());
        Result result;
        result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        result.out = readFile(m_dir / "stdout");
        result.err = readFile(m_dir / "stderr");
        return result;
    }

    std::filesystem::path path(const std::string &name) const { return m_dir / name; }

private:
    std::filesystem::path m_dir;
};
