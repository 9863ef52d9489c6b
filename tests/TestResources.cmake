# What the tests take of the machine beyond one processor, read by ctest
# after each suite's discovered tests (vyn_test_suite in
# cmake/VynTargets.cmake): ctest then never runs more processes at once than
# it was given (--parallel), and tests that must not meet never do.
#
#   vyn_test_takes(<suite> <test> <property> <value> ...)
#
# <suite> is the label of the suite (test_<suite>); <test> a regular
# expression over the whole name ctest lists (`ctest -N -L <suite>`:
# Suite.Test, or Instance/Suite.Test/Parameter followed by the parameter's
# text, so such a line ends in .*); then CTest test properties: PROCESSORS
# with the number of processes the test keeps working at once (the test's
# own process counts where it works beside them rather than waits; ctest
# runs a test that takes more than --parallel as if it took --parallel,
# alone), RESOURCE_LOCK with a name for tests that share something of the
# machine, TIMEOUT for a test that takes minutes alone (it outlasts the
# suite's --timeout). A line that names no test of its suite is warned of as
# ctest reads it.

function(vyn_test_takes suite pattern)
  # Another suite's line, or a suite not built yet (ctest lists it as
  # test_<suite>_NOT_BUILT).
  if(NOT suite STREQUAL vyn_suite OR NOT vyn_suite_tests)
    return()
  endif()
  set(named FALSE)
  foreach(test_name IN LISTS vyn_suite_tests)
    if(test_name MATCHES "^${pattern}$")
      set_tests_properties("${test_name}" PROPERTIES ${ARGN})
      set(named TRUE)
    endif()
  endforeach()
  if(NOT named)
    message(WARNING "tests/TestResources.cmake: no test of test_${suite} is named ${pattern}")
  endif()
endfunction()

# Rounds of command-line programs started together on one root, each a
# sanitized process of its own: 5 deletions, 7 or 8 creations, 8 first
# commands or renames, 3 changes of one drive.
vyn_test_takes(family ConcurrentCommandsEndToEndTest.DeletionsOfDifferentLogicalDrivesAllSucceed PROCESSORS 5)
vyn_test_takes(family ConcurrentCommandsEndToEndTest.CreationsOnDisjointDrivesAllSucceed PROCESSORS 7)
vyn_test_takes(family ConcurrentCommandsEndToEndTest.FirstCommandsOnFreshRootsEachFindTheController PROCESSORS 8)
# Twenty rounds of eight: 114 s alone on an idle machine, 459 s alone beside
# a load of 30, past the suite's 300 s for one test.
vyn_test_takes(family ConcurrentCommandsEndToEndTest.CreationsOnTheSameDrivesNeverShareBlocks PROCESSORS 8 TIMEOUT 1200)
vyn_test_takes(family ConcurrentCommandsEndToEndTest.ALateDeletionNeverDestroysADriveCreatedUnderItsNumber PROCESSORS 3)
vyn_test_takes(family ConcurrentCommandsEndToEndTest.RenamesToOneNameLeaveItToOneDriveAtMost PROCESSORS 8)
vyn_test_takes(family ConcurrentCommandsEndToEndTest.CreationsOfOneNameLeaveItToOneDriveAtMost PROCESSORS 7)
# A clear beside a failure or a creation, two programs at once.
vyn_test_takes(family TasksMeetingChangesTest.AClearedSpareIsNeverRebuiltOnto PROCESSORS 2)
vyn_test_takes(family TasksMeetingChangesTest.ACreationNeverStandsOnADriveBeingCleared PROCESSORS 2)

# Four changes of one drive started together, on either clock; 24 GETCONFIGs
# started together on one root.
vyn_test_takes(hostsim BothClocks/ChangesAtOnceEndToEndTest.NoTwoChangesThatCannotBothHoldBothSucceed/.* PROCESSORS 4)
vyn_test_takes(hostsim SimulatorLockEndToEndTest.ManyCommandsAtOnceOnOneRootAllAnswer PROCESSORS 24)
# Six queries with the driver failing one of their requests, some 150 runs
# eight roots at once: minutes beside a loaded machine.
vyn_test_takes(hostsim UnfinishedReadEndToEndTest.ADriverFailureAtAnyRequestOfTheReadIsNeverAView PROCESSORS 8 TIMEOUT 1200)
# GETSTATUS with the driver failing each of its task requests, eight roots at
# once.
vyn_test_takes(hostsim UnfinishedReadEndToEndTest.AFailedTaskListIsNeverTakenForNone PROCESSORS 8)
# Rounds of nine commands beside a holder that comes and goes for 32 s.
vyn_test_takes(hostsim UnfinishedReadEndToEndTest.ChangesBesideAHolderThatComesAndGoesAnswerTrueAndSoon PROCESSORS 9)
# Twelve commands at once on roots of their own, five times over; each task
# query of two changes failed in turn, all at once.
vyn_test_takes(hostsim UnreadControllerEndToEndTest.AControllerFoundButNotReadIsNamedByEveryCommand PROCESSORS 8)
vyn_test_takes(hostsim UnreadControllerEndToEndTest.AFailedTaskQueryIsNeverNoTask PROCESSORS 8)
vyn_test_takes(hostsim SimHostIoTest.TwoProcessesMakingNodesAtOnceLoseNone PROCESSORS 2)
# Changes started together beside a holder of the simulator's lock that
# comes and goes, each a program of its own but one: two or five at a scale
# of 10 (a bound of 12 s), two at the default scale on the real clock, which
# waits out a bound of 120 s.
vyn_test_takes(hostsim "HolderThatComesAndGoes/CommandBoundEndToEndTest.ChangesAtOnceBesideAHolderThatComesAndGoesEndWithinOneBound/TwoAtScale10( .*)?" PROCESSORS 2)
vyn_test_takes(hostsim "HolderThatComesAndGoes/CommandBoundEndToEndTest.ChangesAtOnceBesideAHolderThatComesAndGoesEndWithinOneBound/FiveAtScale10( .*)?" PROCESSORS 5)
vyn_test_takes(hostsim "HolderThatComesAndGoes/CommandBoundEndToEndTest.ChangesAtOnceBesideAHolderThatComesAndGoesEndWithinOneBound/TwoAtTheDefaultScaleOnTheRealClock( .*)?" PROCESSORS 2 TIMEOUT 1200)

# Eight forked writers of the event log released together, round after round.
vyn_test_takes(cli CommandLogTest.ProcessesWritingTogetherLoseNoEntryAndNoCount PROCESSORS 8)

# The daemon beside peers that flood or trickle into it for 15 to 60 s (a
# process of their own, or four threads of the test), while the test's broker
# posts once a second and must be answered within a second.
vyn_test_takes(listener ProgramEndToEndTest.ACrowdSendingLargeBodiesLeavesTheDaemonsMemoryBoundedAndTheBrokerServed PROCESSORS 3)
vyn_test_takes(listener ProgramEndToEndTest.AStrangerCuttingItsRequestsShortOverAndOverLeavesTheBrokerServed PROCESSORS 3)
vyn_test_takes(listener .*/ProgramFloodTest.AFloodOfWholeIndicationsLeavesTheDaemonBoundedAndTheBrokerServed/.* PROCESSORS 5)
vyn_test_takes(listener ProgramEndToEndTest.TheDaemonsLogStaysWithinItsSizeWhateverPeersPost PROCESSORS 5)

# The UnixLocker tests share one machine-wide System V semaphore key.
vyn_test_takes(common UnixLocker.* RESOURCE_LOCK vyn_unixlocker_semkey)

# Commands started together beside a holder of the simulator's lock, each
# waiting out the lock's bound: sixteen kinds of command, fourteen queries,
# and eight waiters whose reads of the kernel's list of locks are counted.
vyn_test_takes(hostsim SimulatorLockEndToEndTest.EveryCommandBesideAHeldLockAnswersTheDriversFailure PROCESSORS 8)
vyn_test_takes(hostsim SimulatorLockEndToEndTest.NoQueryBesideAHeldLockReportsTheControllerEmpty PROCESSORS 8)
vyn_test_takes(hostsim SimulatorLockEndToEndTest.WaitsForTheLockReadNoListOfTheKernelsLocks PROCESSORS 8)
# Eight busy loops, which stand for a loaded machine, beside two commands
# that wait for a holder.
vyn_test_takes(hostsim SimulatorLockEndToEndTest.CommandsBesideAHolderEndSoonAfterTheHoldOnABusyMachine PROCESSORS 8)

# Six changes started together beside a stopped request of the previous
# release, each waiting out the steps' bound; two loops of another user's
# plants at that release's lock path, busy the whole test, beside twenty
# renames one after another: 150 s each, three at once beside a load of 22
# on 8 cores, and a rename that the loops refuse waits out the bound.
vyn_test_takes(hostsim PreviousReleaseEndToEndTest.ChangesWaitingTogetherEachNameTheHolderOfTheSteps PROCESSORS 6)
vyn_test_takes(hostsim "StepsRecord/AnotherUsersLoopsOfPlantsAtThePreviousReleasesLock.RefuseNoChange/.*" PROCESSORS 3
               TIMEOUT 1200)

# Programs run one after another, each a sanitized process of its own: a
# request ended after each of its steps in turn, with the lists before and
# after each end, and rounds of the same kind. Each named here took 5 to 24 s
# alone on an idle 8-core machine, and such tests have taken six times that
# on slower machines and about twice that again beside 8 busy loops, where
# the longest passed the suite's 300 s. Each is given 1200 s by its name, so
# that only a test that stops going on meets its bound; a test left out of
# this list keeps the suite's bound, and one that grows past it is named here.
vyn_test_takes(hostsim "BesideAVolume/RequestWithinAReadEndToEndTest.TheChangeAnswersAsAfterTheRequest/ModifyOfItsMirror( .*)?" TIMEOUT 1200)
vyn_test_takes(hostsim "BesideAVolume/RequestWithinAReadEndToEndTest.TheChangeAnswersAsAfterTheRequest/VolumeOfItsMirror( .*)?" TIMEOUT 1200)
vyn_test_takes(hostsim "ClockSteps/TaskStartsTest.AThousandTaskStartsKeepTheirIdsWithinTheBound/ClockStandingStill( .*)?" TIMEOUT 1200)
vyn_test_takes(hostsim "ClockSteps/TaskStartsTest.AThousandTaskStartsKeepTheirIdsWithinTheBound/Every2000Ms( .*)?" TIMEOUT 1200)
vyn_test_takes(hostsim ChangesMadeEndToEndTest.ABackgroundCheckSwitchedOnIsNeverReportedFailed TIMEOUT 1200)
vyn_test_takes(hostsim ChangesMadeEndToEndTest.ARenameBesideAHeldLockAnswersTheDriversFailure TIMEOUT 1200)
vyn_test_takes(hostsim ChangesMadeEndToEndTest.ASupportArchiveWithAReadFailedNeverSucceedsWithAFileMissing TIMEOUT 1200)
vyn_test_takes(hostsim ChangesMadeEndToEndTest.TheDefaultConfigurationNamesWhatItDidWhereItCouldNotFinish TIMEOUT 1200)
vyn_test_takes(hostsim ContainerNumbersEndToEndTest.AReconfigurationWhoseLegsFindNoNumberIsRefused TIMEOUT 1200)
vyn_test_takes(hostsim ContainerViewsEndToEndTest.AVolumeRefusedAfterItsMirrorsMovedLeavesThemWhereTheyStood TIMEOUT 1200)
vyn_test_takes(hostsim ContainersLeftBehindEndToEndTest.AContainerOnTheHostStaysWhateverARecordSays TIMEOUT 1200)
vyn_test_takes(hostsim ContainersLeftBehindEndToEndTest.AVolumeEndedWithItsRecordGoneGivesEachMirrorItsOwnPlace TIMEOUT 1200)
vyn_test_takes(family GenericNodesEndToEndTest.EveryProgramReachesEachDeviceThroughItsOwnNode TIMEOUT 1200)
vyn_test_takes(family GenericNodesKeptSimulatorTest.TwoProgramsAliveAtOnceKeepEachDevicesNodeAcrossAStandIn TIMEOUT 1200)
vyn_test_takes(hostsim MeetingRequestsEndToEndTest.ADeleteAndAChangeOfOneLogicalDriveMeet TIMEOUT 1200)
vyn_test_takes(hostsim "OlderRoots/SourcesLeftByAnOlderRelease.ComeBackUnderTheirOwnNumbersAndNames/Raid0( .*)?" TIMEOUT 1200)
vyn_test_takes(hostsim "OlderRoots/SourcesLeftByAnOlderRelease.ComeBackUnderTheirOwnNumbersAndNames/Raid0Described( .*)?" TIMEOUT 1200)
vyn_test_takes(hostsim "OlderRoots/SourcesLeftByAnOlderRelease.ComeBackUnderTheirOwnNumbersAndNames/Raid1( .*)?" TIMEOUT 1200)
vyn_test_takes(hostsim "OlderRoots/SourcesLeftByAnOlderRelease.ComeBackUnderTheirOwnNumbersAndNames/Raid5( .*)?" TIMEOUT 1200)
vyn_test_takes(hostsim StepsRecordEndToEndTest.ARecordWithAWordNoRecordHoldsIsNoRecord TIMEOUT 1200)
vyn_test_takes(hostsim StepsRecordEndToEndTest.ARequestThatCannotKeepItsRecordTakesNoStep TIMEOUT 1200)
vyn_test_takes(hostsim StepsRecordEndToEndTest.EachWayTheStepsCannotBeHadRefusesAChange TIMEOUT 1200)
vyn_test_takes(family TasksMeetingChangesTest.AClearedMemberWithNoSpareLeavesItsSlotMissing TIMEOUT 1200)
vyn_test_takes(hostsim UpgradedRootEndToEndTest.AnUpgradedRaidVolumeHidesItsMembers TIMEOUT 1200)
vyn_test_takes(hostsim "WholeRequests/CommandEndedAtEachRename.LeavesNoTemporaryFileToTheNextStart/Volume( .*)?" TIMEOUT 1200)
vyn_test_takes(hostsim "WholeRequests/RequestEndedAtEachStep.IsFinishedOrUndone/Create( .*)?" TIMEOUT 1200)
vyn_test_takes(hostsim "WholeRequests/RequestEndedAtEachStep.IsFinishedOrUndone/Delete( .*)?" TIMEOUT 1200)
vyn_test_takes(hostsim "WholeRequests/RequestEndedAtEachStep.IsFinishedOrUndone/Move( .*)?" TIMEOUT 1200)
vyn_test_takes(hostsim "WholeRequests/RequestEndedAtEachStep.IsFinishedOrUndone/Split( .*)?" TIMEOUT 1200)
vyn_test_takes(hostsim "WholeRequests/RequestEndedAtEachStep.IsFinishedOrUndone/Volume( .*)?" TIMEOUT 1200)
vyn_test_takes(hostsim "WholeRequests/RequestEndedAtEachStep.IsFinishedOrUndone/VolumePutBack( .*)?" TIMEOUT 1200)
vyn_test_takes(hostsim "WholeRequests/RequestEndedBesideALongLivedProcess.ItsNextCommandListsTheDriveOnTheHost/Volume( .*)?" TIMEOUT 1200)
vyn_test_takes(hostsim WholeRequestsEndToEndTest.AClearEndedAtEachStepLeavesTheHostNoDiskOfWhatItClears TIMEOUT 1200)
vyn_test_takes(hostsim WholeRequestsEndToEndTest.ARefusedVolumeGivesEachMirrorItsOwnDeviceName TIMEOUT 1200)
vyn_test_takes(hostsim WholeRequestsEndToEndTest.AVolumeTheMendFinishesCarriesItsName TIMEOUT 1200)
vyn_test_takes(listener ProgramEndToEndTest.ACrowdSendingLargeBodiesLeavesTheDaemonsMemoryBoundedAndTheBrokerServed TIMEOUT 1200)
