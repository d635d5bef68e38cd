// The projects folder: listing, selection, autoload setting, start-up and rename.
#include "project/projects_folder.h"

#ifndef _WIN32
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/file_links.h"
#include "tests/support/temp_folder.h"

namespace rivulo {
namespace {

namespace fs = std::filesystem;
using test::readFile;
using test::TempFolder;
using test::writeFile;

constexpr const char* kEmptyProject = "LINKWEAVE 3\nVIEW 0 1\n";

// The folder of a program installed at <temp>/bin/rivulo: <temp>/bin/projects,
// never the folder of the real binary.
ProjectsFolderPlaces placesIn(const TempFolder& temp) {
  ProjectsFolderPlaces places;
  places.executablePath = (temp / "bin/rivulo").string();
  places.dataFolder = (temp / "data/rivulo/projects").string();
  return places;
}

fs::path projectsIn(const TempFolder& temp) { return temp / "bin/projects"; }

std::string selectedName(const ProjectsFolder& projects) {
  return projects.hasSelection() ? projects.files()[static_cast<size_t>(projects.selectedIndex())] : std::string();
}

// A folder with its own log, rescanned only when forced (the clock stands still).
struct Fixture {
  explicit Fixture(const TempFolder& temp) : projects(log, {}, placesIn(temp)) {}
  EventLog log;
  ProjectsFolder projects;
};

TEST(ProjectsFolder, ListsProjectFilesOnlySortedIgnoringCase) {
  TempFolder temp;
  const fs::path folder = projectsIn(temp);
  for (const char* name : {"Beta.lwv", "alpha.LWV", "notes.txt"}) writeFile(folder / name, kEmptyProject);
  fs::create_directories(folder / "old.lwv");

  Fixture f(temp);
  f.projects.refresh(true, {});
  EXPECT_EQ(f.projects.files(), (std::vector<std::string>{"alpha.LWV", "Beta.lwv"}));
  EXPECT_FALSE(f.projects.inDataFolder());
  EXPECT_EQ(fs::path(f.projects.path()), folder);
}

TEST(ProjectsFolder, SelectionFollowsItsNameAcrossARescan) {
  TempFolder temp;
  const fs::path folder = projectsIn(temp);
  writeFile(folder / "b.lwv", kEmptyProject);
  writeFile(folder / "c.lwv", kEmptyProject);
  Fixture f(temp);
  ProjectsFolder& projects = f.projects;
  projects.refresh(true, {});
  projects.select(1);

  writeFile(folder / "a.lwv", kEmptyProject);
  projects.refresh(true, {});
  EXPECT_EQ(projects.files().size(), 3u);
  EXPECT_EQ(selectedName(projects), "c.lwv");
  EXPECT_EQ(fs::path(projects.selectedPath()), folder / "c.lwv");

  // Once the selected file is gone, the autoload project is selected instead.
  projects.select(0);
  projects.setSelectedAutoload(true, {});
  EXPECT_EQ(f.log.lastText(), "Autoload project set to a.lwv.");
  projects.select(2);
  fs::remove(folder / "c.lwv");
  projects.refresh(true, {});
  EXPECT_EQ(selectedName(projects), "a.lwv");

  // Without a selection the open project's name is kept.
  projects.select(-1);
  projects.refresh(true, (folder / "b.lwv").string());
  EXPECT_EQ(selectedName(projects), "b.lwv");
}

TEST(ProjectsFolder, RescansAreThrottledUnlessForced) {
  TempFolder temp;
  double now = 10.0;
  EventLog log;
  ProjectsFolder projects(
      log, [&now] { return now; }, placesIn(temp));
  projects.refresh(true, {});
  writeFile(projectsIn(temp) / "new.lwv", kEmptyProject);
  now += 0.5;
  projects.refresh(false, {});
  EXPECT_TRUE(projects.files().empty());
  now += 0.3;
  projects.refresh(false, {});
  EXPECT_EQ(projects.files().size(), 1u);
}

TEST(ProjectsFolder, AutoloadBoxSetsAndClearsTheSetting) {
  TempFolder temp;
  writeFile(projectsIn(temp) / "a.lwv", kEmptyProject);
  writeFile(projectsIn(temp) / "b.lwv", kEmptyProject);
  Fixture f(temp);
  f.projects.refresh(true, {});
  f.projects.select(1);
  f.projects.setSelectedAutoload(true, {});
  EXPECT_EQ(readFile(projectsIn(temp) / "autoload.txt"), "b.lwv\n");
  f.projects.select(0);
  f.projects.setSelectedAutoload(false, {});  // not the autoload project: nothing to clear
  EXPECT_EQ(f.projects.autoloadName(), "b.lwv");
  f.projects.select(1);
  f.projects.setSelectedAutoload(false, {});
  EXPECT_EQ(f.projects.autoloadName(), "");
  EXPECT_EQ(readFile(projectsIn(temp) / "autoload.txt"), "");
  EXPECT_EQ(f.log.textsSince(0),
            (std::vector<std::string>{"Autoload project set to b.lwv.", "Project autoload disabled."}));
}

TEST(ProjectsFolder, ReadOnlyProgramFolderFallsBackToTheDataFolder) {
  TempFolder temp;
  // A file where the folder would go: the folder can neither be made nor written.
  writeFile(temp / "bin/projects", "");
  Fixture f(temp);
  EXPECT_EQ(fs::path(f.projects.path()), temp / "data/rivulo/projects");
  EXPECT_TRUE(f.projects.inDataFolder());
  EXPECT_TRUE(fs::is_directory(temp / "data/rivulo/projects"));
}

// An installed program keeps projects in the user's data folder even where
// it could write its own (root can write /usr/bin), and a first start there
// gets the demo the program ships, unless the folder already holds a project.
TEST(ProjectsFolder, FirstStartSeedsTheShippedDemoIntoAFolderWithoutProjects) {
  struct Case {
    const char* what;
    bool installed;
    bool ownFolderWritable;
    bool dataFolderWritable;
    bool projectThere;  // a project of the user's in the folder chosen
    bool inDataFolder;
    const char* autoload;
  };
  const Case cases[] = {
      {"installed, first start", true, true, true, false, true, "demo.lwv"},
      {"installed, projects of the user's", true, true, true, true, true, ""},
      {"installed, data folder unusable", true, true, false, false, true, ""},
      {"built, own folder read-only", false, false, true, false, true, "demo.lwv"},
      {"built, projects beside the binary", false, true, true, true, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempFolder temp;
    writeFile(temp / "share/rivulo/demo.lwv", kEmptyProject);
    // A file where a folder would go: it can neither be made nor written.
    if (!c.ownFolderWritable) writeFile(projectsIn(temp), "");
    if (!c.dataFolderWritable) writeFile(temp / "data/rivulo/projects", "");
    const fs::path chosen = c.inDataFolder ? temp / "data/rivulo/projects" : projectsIn(temp);
    if (c.projectThere) writeFile(chosen / "mine.lwv", kEmptyProject);
    EventLog log;
    ProjectsFolderPlaces places = placesIn(temp);
    places.demoProject = (temp / "share/rivulo/demo.lwv").string();
    places.installed = c.installed;
    ProjectsFolder projects(log, {}, places);

    projects.readAutoloadSetting();
    EXPECT_EQ(fs::path(projects.path()), chosen);
    EXPECT_EQ(projects.inDataFolder(), c.inDataFolder);
    EXPECT_EQ(projects.autoloadName(), c.autoload);
    EXPECT_EQ(fs::exists(chosen / "demo.lwv"), std::string(c.autoload) == "demo.lwv");
    if (c.installed) {
      EXPECT_FALSE(fs::exists(projectsIn(temp))) << "never beside an installed program";
    }
    EXPECT_EQ(readFile(temp / "share/rivulo/demo.lwv"), kEmptyProject);
  }
}

TEST(ProjectsFolder, FirstStartChoosesTheDemoWhenThereIsOne) {
  for (const bool demo : {true, false}) {
    SCOPED_TRACE(demo);
    TempFolder temp;
    if (demo) writeFile(projectsIn(temp) / "demo.lwv", kEmptyProject);
    Fixture f(temp);
    f.projects.readAutoloadSetting();
    EXPECT_EQ(f.projects.autoloadName(), demo ? "demo.lwv" : "");
    EXPECT_EQ(readFile(projectsIn(temp) / "autoload.txt"), demo ? "demo.lwv\n" : "");
  }
}

TEST(ProjectsFolder, AutoloadSettingTakesOnlyABareProjectName) {
  struct Case {
    const char* content;
    const char* name;
  };
  const Case cases[] = {
      {"plan.lwv\n", "plan.lwv"},
      {"PLAN.LWV", "PLAN.LWV"},
      {"plan.lwv \t\r\nsecond line\n", "plan.lwv"},
      {" plan.lwv\n", " plan.lwv"},  // leading blanks are part of the name
      {"sub/plan.lwv\n", ""},
      {"..\\plan.lwv\n", ""},
      {"plan.txt\n", ""},
      {"\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.content);
    TempFolder temp;
    writeFile(projectsIn(temp) / "autoload.txt", c.content);
    writeFile(projectsIn(temp) / "demo.lwv", kEmptyProject);
    Fixture f(temp);
    f.projects.readAutoloadSetting();
    EXPECT_EQ(f.projects.autoloadName(), c.name);
    EXPECT_EQ(readFile(projectsIn(temp) / "autoload.txt"), c.content);  // never rewritten on reading
  }
}

// Settings are written as new files: a link planted at autoload.txt is
// replaced, never written through.
TEST(ProjectsFolder, TheAutoloadSettingNeverWritesThroughALink) {
  TempFolder temp;
  writeFile(projectsIn(temp) / "plan.lwv", kEmptyProject);
  const fs::path victim = temp / "victim";
  writeFile(victim, "precious");
  if (!test::makeSymlink(victim, projectsIn(temp) / "autoload.txt")) GTEST_SKIP() << test::kNoLinksHere;
  ASSERT_TRUE(test::makeSymlink(temp / "created-elsewhere", projectsIn(temp) / ".rivulo-write-check"));
  Fixture f(temp);
  f.projects.refresh(true, {});
  f.projects.select(0);
  f.projects.setSelectedAutoload(true, {});
  EXPECT_EQ(readFile(victim), "precious");
  EXPECT_FALSE(fs::is_symlink(projectsIn(temp) / "autoload.txt"));
  EXPECT_EQ(readFile(projectsIn(temp) / "autoload.txt"), "plan.lwv\n");
  EXPECT_FALSE(fs::exists(temp / "created-elsewhere"));
}

#ifndef _WIN32
// Run as root, a program folder another user owns is not written to: the
// log says why and projects go to the data folder.
TEST(ProjectsFolder, APrivilegedRunKeepsOutOfAnotherUsersFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "only a privileged run refuses folders it could write";
  TempFolder temp;
  const fs::path victim = temp / "victim";
  writeFile(victim, "precious");
  writeFile(projectsIn(temp) / "plan.lwv", kEmptyProject);
  fs::create_symlink(victim, projectsIn(temp) / "autoload.txt");
  for (const fs::path& owned : {temp / "bin", projectsIn(temp)}) ASSERT_EQ(::chown(owned.c_str(), 65534, 65534), 0);

  Fixture f(temp);
  EXPECT_EQ(fs::path(f.projects.path()), temp / "data/rivulo/projects");
  EXPECT_TRUE(f.projects.inDataFolder());
  EXPECT_EQ(f.log.lastText(), "Projects are not kept in " + projectsIn(temp).string() + ": " +
                                  projectsIn(temp).string() + " belongs to another user.");
  f.projects.readAutoloadSetting();
  EXPECT_EQ(readFile(victim), "precious");
  EXPECT_TRUE(fs::is_symlink(projectsIn(temp) / "autoload.txt"));
}
#endif

class ProjectRename : public ::testing::Test {
 protected:
  void SetUp() override {
    writeFile(folder / "plan.lwv", kEmptyProject);
    writeFile(folder / "other.lwv", kEmptyProject);
    projects.refresh(true, {});
    select("plan.lwv");
    log.clear();
  }
  void select(const std::string& name) {
    for (size_t i = 0; i < projects.files().size(); ++i) {
      if (projects.files()[i] == name) projects.select(static_cast<int32_t>(i));
    }
  }

  TempFolder temp;
  fs::path folder = projectsIn(temp);
  EventLog log;
  ProjectsFolder projects{log, {}, placesIn(temp)};
};

TEST_F(ProjectRename, ChecksTheNameAndRenamesInPlace) {
  struct Case {
    const char* input;
    const char* file;  // the selected project's file afterwards
    const char* line;  // the one line logged, "" for none
  };
  const Case cases[] = {
      {"  my plan \t\r\n", "my plan.lwv", "Renamed project plan.lwv to my plan.lwv."},
      {"plan.old", "plan.old.lwv", "Renamed project plan.lwv to plan.old.lwv."},
      {"Plan.LWV", "Plan.LWV", "Renamed project plan.lwv to Plan.LWV."},
      {"plan", "plan.lwv", ""},
      {" \t ", "plan.lwv", "Rename failed: project name cannot be empty."},
      {"a/b", "plan.lwv", "Rename failed: project name contains an invalid Windows filename character."},
      {"what?", "plan.lwv", "Rename failed: project name contains an invalid Windows filename character."},
      {"other", "plan.lwv", "Rename failed: other.lwv already exists."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(projects.renameSelected(c.input, "projects/last_project.lwv"), "projects/last_project.lwv");
    EXPECT_EQ(selectedName(projects), c.file);
    EXPECT_TRUE(fs::is_regular_file(folder / c.file));
    EXPECT_EQ(projects.files().size(), 2u);
    if (c.line[0] == '\0') {
      EXPECT_TRUE(log.empty());
    } else {
      ASSERT_EQ(log.size(), 1u);
      EXPECT_EQ(log.lastText(), c.line);
    }
    // Back to plan.lwv for the next case.
    // Through another name: Wine ignores a rename that changes only the case.
    if (std::string(c.file) != "plan.lwv") {
      fs::rename(folder / c.file, folder / "back.tmp");
      fs::rename(folder / "back.tmp", folder / "plan.lwv");
    }
    projects.refresh(true, {});
    select("plan.lwv");
    log.clear();
  }
}

TEST_F(ProjectRename, AutoloadAndOpenProjectFollowTheFile) {
  projects.setSelectedAutoload(true, {});
  const std::string moved = projects.renameSelected("final", (folder / "plan.lwv").string());
  EXPECT_EQ(projects.autoloadName(), "final.lwv");
  EXPECT_EQ(readFile(folder / "autoload.txt"), "final.lwv\n");
  EXPECT_EQ(fs::path(moved), folder / "final.lwv");
  EXPECT_EQ(selectedName(projects), "final.lwv");
}

TEST_F(ProjectRename, AnotherFolderFileOfTheSameNameKeepsItsPath) {
  // Ctrl+S must go on writing to the project that is open, not to the
  // renamed file that merely shares its name.
  const fs::path elsewhere = temp / "elsewhere/plan.lwv";
  writeFile(elsewhere, kEmptyProject);
  EXPECT_EQ(fs::path(projects.renameSelected("final", elsewhere.string())), elsewhere);
  EXPECT_TRUE(fs::is_regular_file(folder / "final.lwv"));
}

}  // namespace
}  // namespace rivulo
