// Prints what gmsh made of a result file merged before this script: the
// number of views, the name, time steps and times of view 0; then probes
// view 0 at (px, py, pz) and saves that probe, all time steps, to probeFile.
// Run: gmsh -nopopup -setnumber px X -setnumber py Y -setnumber pz Z
//      -setstring probeFile OUT.pos RESULT.msh msh_view.geo -
Printf("views %g", PostProcessing.NbViews);
Printf(StrCat("name ", View[0].Name));
Printf("steps %g", View[0].NbTimeStep);
For s In {0:View[0].NbTimeStep-1}
  View[0].TimeStep = s;
  Printf("time %.17g", View[0].Time);
EndFor
Plugin(Probe).View = 0;
Plugin(Probe).X = px;
Plugin(Probe).Y = py;
Plugin(Probe).Z = pz;
Plugin(Probe).Run;
Save View[1] probeFile;
