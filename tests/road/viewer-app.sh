# Sourced by the scripts that run the build's viewer with the road probe (tests/road/RoadProbe.cpp).
# road_viewer_app BUILD APP: makes APP the application folder: the host, the splat plug-in, every module
# and the probe, with the shipped manifest plus the probe.
road_viewer_app() {
  mkdir -p "$2/ZornaConfig" "$2/Modules/Core" "$2/Modules/Plugins"
  cp "$1/bin/Tarsilon" "$1/bin/libRadianceLoader.so" "$2/"
  cp "$1/bin/Modules/Core/"*.so "$2/Modules/Core/"
  cp "$1/bin/Modules/Plugins/"*.so "$1/tests/road-fixtures/libRoadProbe.so" "$2/Modules/Plugins/"
  awk '/<\/Modules>/ { print "  <module><moduleName>RoadProbe</moduleName><moduleType>plugin</moduleType><moduleEnable>true</moduleEnable></module>" }
       { print }' "$1/bin/ZornaConfig/Modules.xml" >"$2/ZornaConfig/Modules.xml"
}
