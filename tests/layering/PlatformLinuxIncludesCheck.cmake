# The include check run on a small tree with a known answer: it must fail and name exactly the
# files that break the rule, and leave the allowed places alone.
#   cmake -DCHECK=<PlatformLinuxIncludes.cmake> -DTREE=<violating-tree> -P PlatformLinuxIncludesCheck.cmake
execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${TREE} -P ${CHECK}
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(result EQUAL 0)
  message(FATAL_ERROR "the check passed a tree that breaks the rule:\n${output}")
endif()
foreach(offender ui/PanelView.cpp settings/Relative.h ui/Angled.h shell/LaunchServices.h)
  string(FIND "${output}" "${offender}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the check did not name ${offender}:\n${output}")
  endif()
endforeach()
foreach(allowed keeper/Keeper.cpp shell/LinuxPlatform.cpp shell/LaunchServices.cpp
    platform/linux/x11/Reader.cpp ui/Mentions.cpp shell/Other.cpp)
  string(FIND "${output}" "${allowed}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "the check named ${allowed}, which keeps the rule:\n${output}")
  endif()
endforeach()
