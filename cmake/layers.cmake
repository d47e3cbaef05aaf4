# One library per source folder. A library sees the headers of its own folder and of the
# libraries it links, nothing else: each gets an include root in the build tree that holds
# only a link to its own folder, so an include that reaches upward does not compile.
function(tv_layer target folder)
  cmake_parse_arguments(PARSE_ARGV 2 layer "" "" "LINKS;PRIVATE_LINKS")
  get_filename_component(folder_name ${folder} NAME)
  get_filename_component(folder_parent ${folder} DIRECTORY)
  set(root ${PROJECT_BINARY_DIR}/include/${target})
  file(MAKE_DIRECTORY ${root}/${folder_parent})
  file(CREATE_LINK ${CMAKE_CURRENT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)

  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${root})
  target_link_libraries(${target} PUBLIC ${layer_LINKS} PRIVATE ${layer_PRIVATE_LINKS})
  tv_set_warnings(${target})
endfunction()
