# The client's module names: the one place that fixes them.
#
# Names are the Windows module names the loader asks for; the platform layer
# maps a module NAME.dll to the file libNAME.so with NAME lower-cased.
include_guard(DIRECTORY)

set(KESVESK_OWN_MODULE_FORMAT "kesvesk%s.dll")
set(KESVESK_OWN_MODULE_FORMAT_UPPER "KESVESK%s.DLL")
set(KESVESK_VERSION_TEXT "21")

# The data library: one module with every entry point, tried by these names
# in order.
set(KESVESK_DATA_LIBRARY_NAMES "kesnuv21.dll" "kesnuv.dll")

# The fourteen component libraries in load order, and what each carries.
set(KESVESK_COMPONENT_NAMES
    "kescli21.dll"    # 1  the client library proper
    "kesnet21.dll"    # 2  network layer (no entry points)
    "kesobj21.dll"    # 3  object runtime
    "kesgen21.dll"    # 4  generic services (no entry points)
    "kessec21.dll"    # 5  security services (no entry points)
    "kescore21.dll"   # 6  core routines: numbers, dates, intervals
    "kesnls21.dll"    # 7  NLS routines
    "kesunls21.dll"   # 8  Unicode NLS routine
    "kessnls21.dll"   # 9  (no entry points)
    "kesmm21.dll"     # 10 (no entry points)
    "kestrc21.dll"    # 11 (no entry points)
    "kesxml21.dll"    # 12 (no entry points)
    "kesldap21.dll"   # 13 (no entry points)
    "kesipc21.dll")   # 14 (no entry points)
set(KESVESK_COMPONENTS_WITH_ENTRIES 1 3 6 7 8)

# The library that holds the client's state when it ships as components.
set(KESVESK_ENGINE_LIBRARY "kesnuveng21")

# module_file_stem(<var> <module name>): "kesnuv21.dll" -> "kesnuv21", the
# CMake OUTPUT_NAME of the target (CMake adds the lib prefix and .so).
function(module_file_stem var name)
    string(TOLOWER "${name}" lower)
    string(REGEX REPLACE "\\.dll$" "" stem "${lower}")
    set(${var} "${stem}" PARENT_SCOPE)
endfunction()

# C initialisers for the generated header.
set(_names "")
foreach(n IN LISTS KESVESK_DATA_LIBRARY_NAMES)
    string(APPEND _names "\"${n}\", ")
endforeach()
set(KESVESK_DATA_LIBRARY_NAMES_C "${_names}")
set(_names "")
foreach(n IN LISTS KESVESK_COMPONENT_NAMES)
    string(APPEND _names "\"${n}\", ")
endforeach()
set(KESVESK_COMPONENT_NAMES_C "${_names}")
