# Fails when a file below SOURCE_DIR includes a header of platform/linux/ without being one of
# the places allowed to: the Linux implementations themselves, the composition root that makes
# them, and the clipboard keeper (a separate X11 program). Everything else reaches the desktop
# through the interfaces in platform/.
#   cmake -DSOURCE_DIR=<src folder> -P PlatformLinuxIncludes.cmake

# The composition root's folder below SOURCE_DIR.
set(composition_root shell)
# Paths below SOURCE_DIR allowed to include platform/linux/: a path ending in "/" allows the
# folder, anything else the one file. The root's headers are not among them: main.cpp includes
# those.
set(allowed
  platform/linux/
  ${composition_root}/LinuxPlatform.cpp
  ${composition_root}/AppEnvironment.cpp
  ${composition_root}/DisplayCheck.cpp
  ${composition_root}/LaunchServices.cpp
  keeper/)

if(NOT SOURCE_DIR OR NOT IS_DIRECTORY "${SOURCE_DIR}")
  message(FATAL_ERROR "PlatformLinuxIncludes: SOURCE_DIR (\"${SOURCE_DIR}\") is not a folder")
endif()
get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)

file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*.h" "${SOURCE_DIR}/*.hpp" "${SOURCE_DIR}/*.cpp"
  "${SOURCE_DIR}/*.c" "${SOURCE_DIR}/*.cc")
list(SORT sources)
# A wrong folder would otherwise pass for a clean one.
if(NOT sources)
  message(FATAL_ERROR "PlatformLinuxIncludes: no sources below ${SOURCE_DIR}")
endif()
set(offenders)
foreach(source IN LISTS sources)
  set(is_allowed FALSE)
  foreach(place IN LISTS allowed)
    string(LENGTH "${place}" length)
    string(SUBSTRING "${source}" 0 ${length} start)
    if(place MATCHES "/$")
      if(start STREQUAL place)
        set(is_allowed TRUE)
      endif()
    elseif(source STREQUAL place)
      set(is_allowed TRUE)
    endif()
  endforeach()
  if(is_allowed)
    continue()
  endif()
  # Quoted or angled, with or without a leading path ("../platform/linux/..." too).
  file(STRINGS "${SOURCE_DIR}/${source}" hits REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]([^\">]*/)?platform/linux/")
  if(hits)
    list(APPEND offenders "${source}")
  endif()
endforeach()

if(offenders)
  list(JOIN offenders "\n  " named)
  message(FATAL_ERROR "platform/linux/ is included outside the platform folder and the composition root "
    "(allowed places: tests/layering/PlatformLinuxIncludes.cmake):\n  ${named}")
endif()
list(LENGTH sources count)
message(STATUS "platform/linux/ included only where allowed (${count} files looked at)")
