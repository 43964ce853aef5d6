# trivex_add_skin(<target>)
#
# Draws the skin images with skin-gen into <build>/skin and compiles them into
# <target> as Qt resources ":/trivex/<TYPE>/<name>" (resource name
# "trivex_skin"). Code loads them through widgets/SkinImages.h.
# To look at the images: build skin-gen, then
#   QT_QPA_PLATFORM=offscreen <build>/tools/skin/skin-gen /tmp/skin --preview /tmp/skin/preview
function(trivex_add_skin target)
  set(skin_dir ${PROJECT_BINARY_DIR}/skin)
  set(skin_qrc ${skin_dir}/skin.qrc)
  set(skin_cpp ${CMAKE_CURRENT_BINARY_DIR}/qrc_trivex_skin.cpp)
  add_custom_command(
    OUTPUT ${skin_qrc}
    COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ASAN_OPTIONS=detect_leaks=0
            $<TARGET_FILE:skin-gen> ${skin_dir}
    DEPENDS skin-gen
    COMMENT "Drawing the skin images"
    VERBATIM)
  add_custom_command(
    OUTPUT ${skin_cpp}
    COMMAND Qt6::rcc --name trivex_skin --output ${skin_cpp} ${skin_qrc}
    DEPENDS ${skin_qrc}
    COMMENT "Embedding the skin images"
    VERBATIM)
  target_sources(${target} PRIVATE ${skin_cpp})
  set_source_files_properties(${skin_cpp} PROPERTIES SKIP_AUTOMOC ON SKIP_AUTOUIC ON)
endfunction()
