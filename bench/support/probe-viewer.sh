# Sourced by the viewer scripts. probe_viewer_app BUILD APP: makes APP an application folder of the
# build's host, the splat plug-in and every module plus the road probe, with the shipped manifest and
# the probe added to it.
probe_viewer_app() {
  mkdir -p "$2/ZornaConfig" "$2/Modules/Core" "$2/Modules/Plugins"
  cp "$1/bin/Tarsilon" "$1/bin/libRadianceLoader.so" "$2/"
  cp "$1/bin/Modules/Core/"*.so "$2/Modules/Core/"
  cp "$1/bin/Modules/Plugins/"*.so "$1/tests/road-fixtures/libRoadProbe.so" "$2/Modules/Plugins/"
  awk '/<\/Modules>/ { print "  <module><moduleName>RoadProbe</moduleName><moduleType>plugin</moduleType><moduleEnable>true</moduleEnable></module>" }
       { print }' "$1/bin/ZornaConfig/Modules.xml" >"$2/ZornaConfig/Modules.xml"
}
