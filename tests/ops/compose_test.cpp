// `vorq compose ...` through the real binary with a recording `docker` first on PATH (or as the only
// program on it): the exact argument lists, the report lines, and how the end of `docker` becomes
// the command's result.
#include <gtest/gtest.h>

#include "ops_env.hpp"

namespace vorq::test {
namespace {

// Every docker call the compose commands make starts with these three words, naming the compose
// file by a path relative to the working directory. compose_args appends the per-command tail to
// build the full expected list.
const std::vector<std::string> k_compose_prefix{"compose", "-f", "V3/docker/docker-compose.yml"};

// Takes the tail by value and returns the prefix followed by it: {"ps"} gives {"compose", "-f",
// "V3/docker/docker-compose.yml", "ps"}.
std::vector<std::string> compose_args(std::vector<std::string> tail) {
    std::vector<std::string> args = k_compose_prefix;
    args.insert(args.end(), tail.begin(), tail.end());
    return args;
}

// The closing lines that end every doctor report: an empty info line, a plain tip line with no
// marker, then one more info line. Both doctor tests below compare against it.
const std::string k_tip = info("") + "Tip: Use 'vorq compose up --profile mainnet' to start the full stack.\n" +
                          info("Use 'vorq compose doctor' or 'vorq doctor' for full system check.");

// Each test gets a settings home built from ops_config, a folder of recording fake programs, and a
// scratch working directory for the binary to run in.
class Compose : public ::testing::Test {
protected:
    OpsHome home{ops_config()};
    FakeBin bin;
    TempDir work;

    // Prepends "compose" so each test passes only the subcommand. The working directory is always
    // work, so the relative compose path in the prefix resolves inside it. With path left as
    // nullopt the fakes folder only comes first on PATH; an empty string makes that folder the
    // whole PATH.
    RunResult run(std::vector<std::string> args, std::optional<std::string> path = std::nullopt) {
        args.insert(args.begin(), "compose");
        return run_ops(home, bin, {std::move(args), work.str(), std::move(path)});
    }
};

// One fake docker that exits 0 and prints a line serves all cases. Each case checks the printed
// report, and the argument lists docker received are collected in order.
TEST_F(Compose, ArgumentListsAndLinesOfASuccessfulDocker) {
    bin.add("docker", 0, "docker says\n");
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> docker;
        std::string out;  // after the header "Docker Compose"
    };
    const std::string started = ok("Stack with profile 'mainnet' started successfully") +
                                info("Use 'vorq compose logs node' to follow logs");
    // up defaults to profile mainnet, always adds -d, and puts --build after it. A profile with
    // spaces and a semicolon reaches docker as one unchanged argument, so no shell splits it. logs
    // defaults to --tail 100 and service node, accepts -t and --tail=, and puts -f before the
    // service. restart with no service reports "all" but passes no service to docker, and a
    // service name keeps its case.
    const Case cases[] = {
        {{"up"}, compose_args({"--profile", "mainnet", "up", "-d"}),
         info("Starting services with profile: mainnet") + "docker says\n" + started},
        {{"up", "--profile", "dev", "--build"}, compose_args({"--profile", "dev", "up", "-d", "--build"}),
         info("Starting services with profile: dev") + "docker says\n" +
             ok("Stack with profile 'dev' started successfully") + info("Use 'vorq compose logs node' to follow logs")},
        {{"up", "--profile", "a b; rm -rf /"}, compose_args({"--profile", "a b; rm -rf /", "up", "-d"}),
         info("Starting services with profile: a b; rm -rf /") + "docker says\n" +
             ok("Stack with profile 'a b; rm -rf /' started successfully") +
             info("Use 'vorq compose logs node' to follow logs")},
        {{"down"}, compose_args({"down"}), "docker says\n" + ok("Stack stopped and removed")},
        {{"down", "--volumes"}, compose_args({"down", "--volumes"}), "docker says\n" + ok("Stack stopped and removed")},
        {{"logs"}, compose_args({"logs", "--tail", "100", "-f", "node"}), "docker says\n"},
        {{"logs", "pool", "-t", "20"}, compose_args({"logs", "--tail", "20", "-f", "pool"}), "docker says\n"},
        {{"logs", "all", "--tail=0"}, compose_args({"logs", "--tail", "0", "-f", "all"}), "docker says\n"},
        {{"logs", "--tail", "4294967295"}, compose_args({"logs", "--tail", "4294967295", "-f", "node"}), "docker says\n"},
        {{"restart"}, compose_args({"restart"}),
         info("Restarting service: all") + "docker says\n" + ok("Services restarted")},
        {{"restart", "core"}, compose_args({"restart", "core"}),
         info("Restarting service: core") + "docker says\n" + ok("Services restarted")},
        {{"restart", "All"}, compose_args({"restart", "All"}),
         info("Restarting service: All") + "docker says\n" + ok("Services restarted")},
    };
    // Filled in the same order as the runs, because bin.args keeps one list per call in call
    // order.
    std::vector<std::vector<std::string>> expected;
    for (const Case& c : cases) {
        const RunResult r = run(c.args);
        EXPECT_EQ(r.code, 0) << r.err;
        // The "Docker Compose" header comes before anything the subcommand prints.
        EXPECT_EQ(r.out, header("Docker Compose") + c.out);
        expected.push_back(c.docker);
    }
    // Compared once after all runs, which also shows that each run started docker exactly once.
    EXPECT_EQ(bin.args("docker"), expected);
}

// Each value is outside what --tail accepts: one past the largest accepted value 4294967295, a
// negative number, a non-number, and an empty string. Exit code 2 is the parser's rejection.
TEST_F(Compose, TailOutsideItsRangeIsRejectedByTheParser) {
    for (const std::string tail : {"4294967296", "-1", "x", ""}) {
        const RunResult r = run({"logs", "--tail", tail});
        EXPECT_EQ(r.code, 2) << tail;
    }
    // No call at all shows that the rejection comes before any subcommand work.
    EXPECT_TRUE(bin.calls("docker").empty());
}

// ps captures docker's output instead of passing it through. Stdout is printed again after the
// header with one newline added, and stderr is dropped when docker succeeds.
TEST_F(Compose, PsShowsTheCapturedListing) {
    bin.add("docker", {0, "NAME  STATUS\nvorq-v3-core  Up\n", "warning on stderr\n"});
    RunResult r = run({"ps"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, header("Docker Compose") + "NAME  STATUS\nvorq-v3-core  Up\n\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(bin.args("docker"), std::vector<std::vector<std::string>>{compose_args({"ps"})});

    // On failure the captured partial output is still printed, with the escape byte shown as
    // U+FFFD and a newline added. The captured stderr becomes the numbered last cause, under the
    // exit status.
    bin.add("docker", {1, "partial\x1b[2J", "no configuration file provided\n"});
    r = run({"ps"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, header("Docker Compose") + "partial\uFFFD[2J\n");
    EXPECT_EQ(r.err, "Error: Failed to list services\n\nCaused by:\n    0: docker failed (exit status 1)\n"
                     "    1: no configuration file provided\n");
}

// With a fake docker that exits 1 and prints nothing, each subcommand keeps the lines it printed
// before docker ran. It then ends with code 1 and an error whose single cause is docker's exit
// status.
TEST_F(Compose, FailedDockerEndsTheCommandWithAnError) {
    bin.add("docker", 1);
    struct Case {
        std::vector<std::string> args;
        std::string out;
        std::string error;
    };
    // down and logs print nothing of their own before docker, so their expected output after the
    // header is empty.
    const Case cases[] = {
        {{"up"}, info("Starting services with profile: mainnet"), "Failed to start stack"},
        {{"down"}, "", "Failed to stop stack"},
        {{"logs"}, "", "Failed to follow logs"},
        {{"restart", "core"}, info("Restarting service: core"), "Failed to restart services"},
    };
    for (const Case& c : cases) {
        const RunResult r = run(c.args);
        EXPECT_EQ(r.code, 1) << c.error;
        EXPECT_EQ(r.out, header("Docker Compose") + c.out);
        EXPECT_EQ(r.err, "Error: " + c.error + "\n\nCaused by:\n    docker failed (exit status 1)\n");
    }
    bin.add("docker", 130);  // Ctrl+C on the followed logs
    // An exit status of 130 from logs counts as success, unlike status 1 above, so stopping the
    // follow reports no error.
    EXPECT_EQ(run({"logs"}).code, 0);
}

// With PATH holding only the empty fakes folder, docker cannot be started at all. The error names
// the step, except for restart, which reports the same message as when its run fails.
TEST_F(Compose, DockerThatCannotBeStartedNamesTheStep) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"up"}, "Failed to run docker compose up"},       {{"down"}, "Failed to run docker compose down"},
        {{"ps"}, "Failed to run docker compose ps"},       {{"logs"}, "Failed to run docker compose logs"},
        {{"restart"}, "Failed to restart services"},
    };
    for (const auto& [args, message] : cases) {
        const RunResult r = run(args, "");  // PATH: the empty fakes folder alone
        EXPECT_EQ(r.code, 1);
        // The single cause is the OS error for a missing file, without the "0:"/"1:" numbering
        // that the two-cause ps failure gets.
        EXPECT_EQ(r.err, "Error: " + message + "\n\nCaused by:\n    No such file or directory (os error 2)\n");
    }
}

// The fake docker's script answers --version with a padded version line and anything else with a
// tab-separated listing. The report trims the version, warns about the missing compose file, and
// prints the listing plus an empty line because it has a container row.
TEST_F(Compose, DoctorReportsDockerTheComposeFileAndTheContainers) {
    bin.add("docker", 0, "",
            "case \"$1\" in --version) echo '  Docker version 27.1.1, build x  ';; "
            "*) printf 'NAME\\tSTATUS\\nvorq-v3-node\\tUp 2 hours\\n';; esac");
    RunResult r = run({"doctor"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, header("Docker Compose") + header("Docker Doctor") +
                         ok("Docker available: Docker version 27.1.1, build x") +
                         warn("Modern docker-compose.yml not found (using legacy?)") +
                         ok("VORQ V3 containers detected") + "NAME\tSTATUS\nvorq-v3-node\tUp 2 hours\n\n" + k_tip);
    // Doctor asks docker exactly twice: --version first, then compose ps with a two-column table
    // format.
    EXPECT_EQ(bin.args("docker"),
              (std::vector<std::vector<std::string>>{
                  {"--version"}, compose_args({"ps", "--format", "table {{.Name}}\t{{.Status}}"})}));

    // Writing the compose file under the working directory turns the warning into an ok line.
    work.write("V3/docker/docker-compose.yml", "services: {}\n");
    // A listing with only the header row counts as no containers, so an info line takes the place
    // of the listing.
    bin.add("docker", 0, "", "case \"$1\" in --version) echo 'Docker version 27';; *) echo 'NAME STATUS';; esac");
    r = run({"doctor"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, header("Docker Compose") + header("Docker Doctor") + ok("Docker available: Docker version 27") +
                         ok("Modern docker-compose.yml found") +
                         info("No VORQ V3 containers running. Use 'vorq compose up' to start.") + k_tip);
}

// Only hard problems add to the count in the final error, while warnings leave the exit code at 0.
TEST_F(Compose, DoctorCountsWhatItCouldNotCheck) {
    RunResult r = run({"doctor"}, "");  // no docker at all
    EXPECT_EQ(r.code, 1);
    // Without docker the report stops after this line: there is no compose file check and no tip.
    EXPECT_EQ(r.out, header("Docker Compose") + header("Docker Doctor") + err("Docker is not installed or not in PATH"));
    EXPECT_EQ(r.err, "Error: Docker doctor found 1 problem(s)\n");

    // Without the compose file docker refuses to list: the warning stands alone.
    bin.add("docker", 0, "", "case \"$1\" in --version) echo 'Docker version 27';; *) exit 1;; esac");
    // Exit code 0: the failed listing costs nothing here, and the tip still ends the report.
    r = run({"doctor"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, header("Docker Compose") + header("Docker Doctor") + ok("Docker available: Docker version 27") +
                         warn("Modern docker-compose.yml not found (using legacy?)") + k_tip);

    // Once the compose file exists, the same failing listing becomes an error line naming its exit
    // status, and it counts as one problem.
    work.write("V3/docker/docker-compose.yml", "services: {}\n");
    r = run({"doctor"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, header("Docker Compose") + header("Docker Doctor") + ok("Docker available: Docker version 27") +
                         ok("Modern docker-compose.yml found") +
                         err("Cannot list containers: docker compose ps failed (exit status 1)") + k_tip);
    EXPECT_EQ(r.err, "Error: Docker doctor found 1 problem(s)\n");

    // A docker whose --version fails is reported the same way as no docker at all.
    bin.add("docker", 1);
    r = run({"doctor"});
    EXPECT_EQ(r.out, header("Docker Compose") + header("Docker Doctor") + err("Docker is not installed or not in PATH"));
}

}  // namespace
}  // namespace vorq::test
