#!/usr/bin/env python3
"""Renders one scene headless with pellorn_console and with Blender's Cycles
on the CPU, on the same machine in one run, and prints each one's wall and
processor time and the ratio (ours over Cycles).

    bench/cycles_compare.py [options]

The `.klscene` is converted into a Blender Python script (triangles, node
transforms, the camera, rectangle, spot and dome lights, simple materials)
with Cycles set as our side renders: the same resolution, samples and bounce
counts, no adaptive sampling, no denoising, the Standard view transform (no
Filmic curve). Both images are saved as PNG and compared in Blender: their
mean values and mean absolute difference. Without `blender` on the path the
comparison is skipped (exit 0) after the converter has run.
Blender is not a dependency of the suite: install it by hand
(`apt-get install blender`) to measure.

Options:
  --scene FILE        the scene (default scenes/sample.klscene)
  --generate          render a generated scene of about a million triangles,
                      a few hundred instances and a dozen lights instead
  --width N --height N --samples N   (defaults 1280, 720, 64)
  --threads N         0 every core (default); N pins both to processors 0 to
                      N - 1 (taskset) and gives Blender N threads
  --runs N            runs of each, alternating (default 3); medians printed
  --console FILE      pellorn_console (default build/bin/pellorn_console)
  --blender FILE      blender (default: found on the path)
  --work DIR          where the converted scene and images go (default a
                      temporary folder, removed afterwards)
  --convert-only FILE write the Blender script to FILE and stop
"""

import argparse
import array
import json
import math
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# Our renderer's defaults (renderer-options.tsv): GI 2, reflection 2,
# refraction 8, total 15.
GI_BOUNCES, GLOSSY_BOUNCES, REFRACTION_BOUNCES, TOTAL_BOUNCES = 2, 2, 8, 15


def param(params, name, kind, default):
    value = params.get(name)
    if isinstance(value, dict):
        return value.get(kind, default)
    return default if value is None else value


def transform_of(params):
    """The 12 numbers of a transform: three axis columns, then the offset."""
    t = param(params, "transform", "transform", None)
    return list(t) if t and len(t) == 12 else [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0]


def matrix_rows(t, normalise=False):
    """A 4 x 4 row-major matrix from a transform, axes unit length when asked."""
    cols = [t[0:3], t[3:6], t[6:9]]
    if normalise:
        cols = [normalised(c) for c in cols]
    return [[cols[0][r], cols[1][r], cols[2][r], t[9 + r]] for r in range(3)] + [[0, 0, 0, 1]]


def normalised(v):
    n = math.sqrt(sum(x * x for x in v))
    return [x / n for x in v] if n > 0 else list(v)


def cross(a, b):
    return [a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]]


def length(v):
    return math.sqrt(sum(x * x for x in v))


def light_frame(t):
    """A rectangle light's orthonormal frame: its z faces the side of the
    transform's third axis, as our renderer orients it."""
    x, y, c2 = normalised(t[0:3]), normalised(t[3:6]), t[6:9]
    z = normalised(cross(x, y))
    if sum(a * b for a, b in zip(z, c2)) < 0:
        z = [-a for a in z]
    return [[x[r], y[r], z[r], t[9 + r]] for r in range(3)] + [[0, 0, 0, 1]]


def colour_of(params, name, default):
    value = params.get(name)
    if isinstance(value, dict):
        for kind in ("acolor", "color"):
            if kind in value:
                return list(value[kind][:3])
    return list(default)


def material_of(plugin, by_name):
    """Principled settings for a material plugin (MtlSingleBRDF over a BRDF)."""
    p = plugin["params"]
    if plugin["type"] == "MtlSingleBRDF":
        brdf = by_name.get(param(p, "brdf", "plugin", ""))
        return material_of(brdf, by_name) if brdf else None
    if plugin["type"] == "BRDFDiffuse":
        return {"base": colour_of(p, "color", (0.5, 0.5, 0.5)), "roughness": 1.0, "specular": 0.0, "metallic": 0.0,
                "ior": 1.5, "transmission": 0.0}
    if plugin["type"] == "BRDFKeloMtl":
        reflect = colour_of(p, "reflect", (0, 0, 0))
        refract = colour_of(p, "refract", (0, 0, 0))
        return {"base": colour_of(p, "diffuse", (0.5, 0.5, 0.5)) if max(refract) == 0 else refract,
                "roughness": 1.0 - float(p.get("reflect_glossiness", 1.0)),
                "specular": 0.5 if max(reflect) > 0 else 0.0, "metallic": float(p.get("metalness", 0.0)),
                "ior": float(p.get("refract_ior", p.get("fresnel_ior", 1.6))),
                "transmission": 1.0 if max(refract) > 0 else 0.0}
    return None


def write_floats(path, values, kind):
    with open(path, "wb") as f:
        array.array(kind, values).tofile(f)


def convert(scene_path, out_dir, width, height, samples, threads, image_path):
    """Writes the Blender script (and the mesh arrays beside it) for the scene;
    returns the script's path and the number of triangles."""
    with open(scene_path, encoding="utf-8") as f:
        plugins = json.load(f)["plugins"]
    by_name = {p["name"]: p for p in plugins}
    y_up = True
    for p in plugins:
        if p["type"] == "SettingsUnitsInfo":
            up = param(p["params"], "scene_upDir", "vector", [0, 1, 0])
            y_up = abs(up[1]) >= abs(up[2])

    meshes, objects, lights, materials = {}, [], [], {}
    camera = None
    dome = None
    triangles = 0
    for p in plugins:
        kind, params = p["type"], p["params"]
        if kind == "GeomStaticMesh":
            vertices = [c for v in param(params, "vertices", "vectors", []) for c in v]
            faces = param(params, "faces", "ints", [])
            base = os.path.join(out_dir, "mesh_%d" % len(meshes))
            write_floats(base + ".v", vertices, "f")
            write_floats(base + ".f", faces, "i")
            # A mesh with normals is shaded smooth, as our renderer
            # interpolates them; one without stays faceted.
            meshes[p["name"]] = {"file": base, "vertices": len(vertices) // 3, "triangles": len(faces) // 3,
                                 "smooth": "normals" in params}
        elif kind == "RenderView":
            camera = {"matrix": matrix_rows(transform_of(params), normalise=True), "fov": float(params.get("fov", 0.9))}
        elif kind == "LightRectangle":
            t = transform_of(params)
            lights.append({"type": "AREA", "matrix": light_frame(t),
                           "size": 2 * length(t[0:3]) * float(params.get("u_size", 1.0)),
                           "size_y": 2 * length(t[3:6]) * float(params.get("v_size", 1.0)),
                           "radiance": [c * float(params.get("intensity", 1.0))
                                        for c in colour_of(params, "color", (1, 1, 1))]})
        elif kind == "LightSpot":
            t = transform_of(params)
            cone, penumbra = float(params.get("coneAngle", 0.5)), float(params.get("penumbraAngle", 0.0))
            lights.append({"type": "SPOT", "matrix": matrix_rows(t, normalise=True),
                           "intensity": [c * float(params.get("intensity", 1.0))
                                         for c in colour_of(params, "color", (1, 1, 1))],
                           "spot_size": cone + max(penumbra, 0.0),
                           "spot_blend": max(penumbra, 0.0) / max(cone + max(penumbra, 0.0), 1e-6)})
        elif kind == "LightDome":
            dome = [c * float(params.get("intensity", 1.0)) for c in colour_of(params, "color", (1, 1, 1))]
    for p in plugins:
        if p["type"] != "Node":
            continue
        geometry = param(p["params"], "geometry", "plugin", None)
        if geometry not in meshes:
            continue
        material_name = param(p["params"], "material", "plugin", None)
        if material_name and material_name not in materials and material_name in by_name:
            materials[material_name] = material_of(by_name[material_name], by_name)
        objects.append({"name": p["name"], "mesh": geometry, "matrix": matrix_rows(transform_of(p["params"])),
                        "material": material_name if materials.get(material_name) else None})
        triangles += meshes[geometry]["triangles"]

    settings = {"width": width, "height": height, "samples": samples, "threads": threads, "y_up": y_up,
                "image": image_path, "gi": GI_BOUNCES, "glossy": GLOSSY_BOUNCES,
                "transmission": REFRACTION_BOUNCES, "total": GI_BOUNCES + TOTAL_BOUNCES}
    scene = {"settings": settings, "meshes": meshes, "objects": objects, "lights": lights, "materials": materials,
             "camera": camera, "dome": dome}
    script = os.path.join(out_dir, "cycles_scene.py")
    with open(script, "w", encoding="utf-8") as f:
        f.write("import json\n\nSCENE = json.loads(%r)\n" % json.dumps(scene))
        f.write(BLENDER_SIDE)
    return script, triangles


# What runs inside Blender: builds the scene from SCENE and renders it.
BLENDER_SIDE = r'''
import array
import math
import time

import bpy
from mathutils import Matrix

s = SCENE["settings"]
# Our scenes are Y up; Blender's are Z up.
TO_Z_UP = Matrix(((1, 0, 0, 0), (0, 0, -1, 0), (0, 1, 0, 0), (0, 0, 0, 1))) if s["y_up"] else Matrix.Identity(4)

bpy.ops.wm.read_factory_settings(use_empty=True)
scene = bpy.context.scene


def read(path, kind):
    values = array.array(kind)
    with open(path, "rb") as f:
        values.frombytes(f.read())
    return values


meshes = {}
for name, m in SCENE["meshes"].items():
    vertices, faces = read(m["file"] + ".v", "f"), read(m["file"] + ".f", "i")
    mesh = bpy.data.meshes.new(name)
    mesh.vertices.add(len(vertices) // 3)
    mesh.vertices.foreach_set("co", vertices)
    count = len(faces) // 3
    mesh.loops.add(count * 3)
    mesh.loops.foreach_set("vertex_index", faces)
    mesh.polygons.add(count)
    mesh.polygons.foreach_set("loop_start", array.array("i", range(0, count * 3, 3)))
    mesh.polygons.foreach_set("loop_total", array.array("i", [3]) * count)
    mesh.polygons.foreach_set("use_smooth", [m["smooth"]] * count)
    mesh.update()
    mesh.validate()
    meshes[name] = mesh

materials = {}
for name, m in SCENE["materials"].items():
    material = bpy.data.materials.new(name)
    material.use_nodes = True
    bsdf = material.node_tree.nodes["Principled BSDF"]
    bsdf.inputs["Base Color"].default_value = (*m["base"], 1)
    bsdf.inputs["Roughness"].default_value = m["roughness"]
    bsdf.inputs["Specular"].default_value = m["specular"]
    bsdf.inputs["Metallic"].default_value = m["metallic"]
    bsdf.inputs["IOR"].default_value = m["ior"]
    bsdf.inputs["Transmission"].default_value = m["transmission"]
    materials[name] = material

for o in SCENE["objects"]:
    mesh = meshes[o["mesh"]]
    obj = bpy.data.objects.new(o["name"], mesh)
    if o["material"]:
        # Object-linked, so instances of one mesh keep their own materials.
        if not mesh.materials:
            mesh.materials.append(None)
        obj.material_slots[0].link = "OBJECT"
        obj.material_slots[0].material = materials[o["material"]]
    obj.matrix_world = TO_Z_UP @ Matrix(o["matrix"])
    scene.collection.objects.link(obj)

c = SCENE["camera"]
camera_data = bpy.data.cameras.new("camera")
camera_data.sensor_fit = "HORIZONTAL"
camera_data.angle = c["fov"] if c else 0.9
camera_data.clip_start = 0.001
camera_data.clip_end = 1e6
camera = bpy.data.objects.new("camera", camera_data)
if c:
    camera.matrix_world = TO_Z_UP @ Matrix(c["matrix"])
scene.collection.objects.link(camera)
scene.camera = camera

for i, l in enumerate(SCENE["lights"]):
    data = bpy.data.lights.new("light_%d" % i, l["type"])
    if l["type"] == "AREA":
        # Cycles' area light of power P emits radiance P / (pi A).
        data.shape = "RECTANGLE"
        data.size, data.size_y = l["size"], l["size_y"]
        peak = max(max(l["radiance"]), 1e-9)
        data.color = [x / peak for x in l["radiance"]]
        data.energy = peak * math.pi * l["size"] * l["size_y"]
    else:
        # Cycles' point and spot lights of power P have the intensity P / (4 pi).
        peak = max(max(l["intensity"]), 1e-9)
        data.color = [x / peak for x in l["intensity"]]
        data.energy = peak * 4 * math.pi
        data.spot_size = l["spot_size"]
        data.spot_blend = l["spot_blend"]
        data.shadow_soft_size = 0
    light = bpy.data.objects.new("light_%d" % i, data)
    light.matrix_world = TO_Z_UP @ Matrix(l["matrix"])
    scene.collection.objects.link(light)

world = bpy.data.worlds.new("world")
world.use_nodes = True
world.node_tree.nodes["Background"].inputs["Color"].default_value = (*(SCENE["dome"] or (0, 0, 0)), 1)
world.node_tree.nodes["Background"].inputs["Strength"].default_value = 1
scene.world = world

scene.render.engine = "CYCLES"
cycles = scene.cycles
cycles.device = "CPU"
cycles.samples = s["samples"]
cycles.use_adaptive_sampling = False
cycles.use_denoising = False
cycles.use_preview_denoising = False
cycles.diffuse_bounces = s["gi"]
cycles.glossy_bounces = s["glossy"]
cycles.transmission_bounces = s["transmission"]
cycles.volume_bounces = 0
cycles.transparent_max_bounces = s["transmission"]
cycles.max_bounces = s["total"]
cycles.caustics_reflective = True
cycles.caustics_refractive = True
scene.render.resolution_x = s["width"]
scene.render.resolution_y = s["height"]
scene.render.resolution_percentage = 100
scene.render.use_persistent_data = False
scene.render.threads_mode = "FIXED" if s["threads"] > 0 else "AUTO"
if s["threads"] > 0:
    scene.render.threads = s["threads"]
scene.view_settings.view_transform = "Standard"
scene.view_settings.look = "None"
scene.render.image_settings.file_format = "PNG"
scene.render.image_settings.color_depth = "8"
scene.render.filepath = s["image"]
start = time.monotonic()
bpy.ops.render.render(write_still=True)
print("cycles render seconds: %.3f" % (time.monotonic() - start))
'''


def generate_scene(path):
    """A scene of about a million triangles: ten grid meshes of 50,000
    triangles and ten of 1,250 placed 400 times, under a dozen rectangle
    lights above the camera and a dome."""
    rng_state = [12345]

    def rand():
        rng_state[0] = (rng_state[0] * 1103515245 + 12345) & 0x7FFFFFFF
        return rng_state[0] / 0x7FFFFFFF

    def bumpy_grid(side, scale, seed):
        vertices, faces = [], []
        for j in range(side + 1):
            for i in range(side + 1):
                u, v = i / side - 0.5, j / side - 0.5
                h = 0.08 * math.sin(13 * u + seed) * math.cos(11 * v - seed)
                vertices.append([round(u * scale, 5), round(h * scale, 5), round(v * scale, 5)])
        for j in range(side):
            for i in range(side):
                a = j * (side + 1) + i
                faces += [a, a + side + 1, a + 1, a + 1, a + side + 1, a + side + 2]
        return vertices, faces

    plugins = [{"type": "SettingsUnitsInfo", "name": "units", "params": {"scene_upDir": {"vector": [0, 1, 0]}}},
               {"type": "RenderView", "name": "camera", "params": {
                   "transform": {"transform": [1, 0, 0, 0, 0.8944, -0.4472, 0, 0.4472, 0.8944, 0, 18, 36]},
                   "fov": 1.0}},
               {"type": "LightDome", "name": "dome", "params": {"color": {"acolor": [0.3, 0.35, 0.45, 1]},
                                                                "intensity": 0.5}}]
    for k in range(12):
        x, z = (k % 4 - 1.5) * 10, (k // 4 - 1) * 10
        plugins.append({"type": "LightRectangle", "name": "light_%d" % k, "params": {
            "transform": {"transform": [1.5, 0, 0, 0, 0, -1.5, 0, 1.5, 0, x, 24, z]}, "intensity": 24}})
    colours = [[0.7, 0.7, 0.7], [0.6, 0.2, 0.1], [0.1, 0.3, 0.6], [0.2, 0.5, 0.2]]
    for k, colour in enumerate(colours):
        plugins.append({"type": "BRDFDiffuse", "name": "brdf_%d" % k, "params": {"color": {"color": colour}}})
        plugins.append({"type": "MtlSingleBRDF", "name": "mtl_%d" % k, "params": {"brdf": {"plugin": "brdf_%d" % k}}})
    for k in range(10):
        vertices, faces = bumpy_grid(158, 40 if k == 0 else 4, k)
        plugins.append({"type": "GeomStaticMesh", "name": "big_%d" % k,
                        "params": {"vertices": {"vectors": vertices}, "faces": {"ints": faces}}})
        small_v, small_f = bumpy_grid(25, 1.5, k + 10)
        plugins.append({"type": "GeomStaticMesh", "name": "small_%d" % k,
                        "params": {"vertices": {"vectors": small_v}, "faces": {"ints": small_f}}})
    plugins.append({"type": "Node", "name": "ground", "params": {
        "geometry": {"plugin": "big_0"}, "material": {"plugin": "mtl_0"},
        "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0]}}})
    for k in range(1, 10):
        a = 2 * math.pi * k / 9
        plugins.append({"type": "Node", "name": "panel_%d" % k, "params": {
            "geometry": {"plugin": "big_%d" % k}, "material": {"plugin": "mtl_%d" % (k % 4)},
            "transform": {"transform": [math.cos(a), 0, -math.sin(a), math.sin(a), 0, math.cos(a), 0, -1, 0,
                                        12 * math.cos(a), 2.5, 12 * math.sin(a)]}}})
    for k in range(400):
        s = 0.5 + rand()
        plugins.append({"type": "Node", "name": "piece_%d" % k, "params": {
            "geometry": {"plugin": "small_%d" % (k % 10)}, "material": {"plugin": "mtl_%d" % (k % 4)},
            "transform": {"transform": [s, 0, 0, 0, 0, -s, 0, s, 0, (rand() - 0.5) * 36, 0.3 + 3 * rand(),
                                        (rand() - 0.5) * 36]}}})
    with open(path, "w", encoding="utf-8") as f:
        json.dump({"format": "klscene", "version": 1, "plugins": plugins}, f)


# Run in Blender: the mean of each image's RGB (8-bit sRGB, 0 to 1) and their
# mean absolute difference, per channel over every pixel.
COMPARE = r'''
import sys
import bpy
paths = sys.argv[sys.argv.index("--") + 1:]
images = [bpy.data.images.load(p) for p in paths]
if images[0].size[:] != images[1].size[:]:
    print("image sizes differ: %s, %s" % (tuple(images[0].size), tuple(images[1].size)))
else:
    a, b = list(images[0].pixels), list(images[1].pixels)
    n = len(a) // 4
    mean = lambda px: sum(px[i] for i in range(len(px)) if i % 4 != 3) / (3 * n)
    difference = sum(abs(a[i] - b[i]) for i in range(len(a)) if i % 4 != 3) / (3 * n)
    print("image means: ours %.4f, cycles %.4f; mean absolute difference %.4f" % (mean(a), mean(b), difference))
'''


def timed(command, env=None):
    """Runs a command; its wall seconds and the processor seconds of it and
    its children."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env, check=False)
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    if result.returncode != 0:
        sys.stderr.write(result.stdout.decode(errors="replace")[-4000:])
        raise SystemExit("%s failed with exit code %d" % (command[0], result.returncode))
    return wall, cpu


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--scene", default=os.path.join(REPO, "scenes", "sample.klscene"))
    parser.add_argument("--generate", action="store_true")
    parser.add_argument("--width", type=int, default=1280)
    parser.add_argument("--height", type=int, default=720)
    parser.add_argument("--samples", type=int, default=64)
    parser.add_argument("--threads", type=int, default=0)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--console", default=os.path.join(REPO, "build", "bin", "pellorn_console"))
    parser.add_argument("--blender", default=shutil.which("blender"))
    parser.add_argument("--work")
    parser.add_argument("--convert-only", metavar="FILE")
    args = parser.parse_args()

    work = args.work or tempfile.mkdtemp(prefix="cycles_compare_")
    os.makedirs(work, exist_ok=True)
    try:
        scene = args.scene
        if args.generate:
            scene = os.path.join(work, "generated.klscene")
            generate_scene(scene)
        ours_image = os.path.join(work, "ours.png")
        cycles_image = os.path.join(work, "cycles.png")
        script, triangles = convert(scene, work, args.width, args.height, args.samples, args.threads, cycles_image)
        if args.convert_only:
            shutil.copyfile(script, args.convert_only)
            print("wrote %s (%d triangles; mesh arrays in %s)" % (args.convert_only, triangles, work))
            return 0
        print("%s: %d triangles, %d x %d, %d samples, %s" %
              (os.path.basename(scene), triangles, args.width, args.height, args.samples,
               "one thread" if args.threads == 1 else ("%d threads" % args.threads if args.threads else "every core")))
        if not args.blender:
            print("blender is not on the path: the comparison is skipped (apt-get install blender to run it)")
            return 0
        # A thread count pins both to that many processors.
        pin = ["taskset", "-c", "0-%d" % (args.threads - 1)] if args.threads > 0 and shutil.which("taskset") else []
        ours = pin + [args.console, "-headless", "-quiet", "-sceneFile", scene, "-outputFile", ours_image,
                      "-outputWidth", str(args.width), "-outputHeight", str(args.height), "-samples", str(args.samples)]
        env = dict(os.environ)
        if args.threads > 0:
            env["KELO_NUM_THREADS"] = str(args.threads)
            env["OMP_NUM_THREADS"] = str(args.threads)
        theirs = pin + [args.blender, "-b", "--factory-startup", "--python", script]
        if args.threads > 0:
            theirs += ["-t", str(args.threads)]
        figures = {"ours": [], "cycles": []}
        for _ in range(args.runs):
            figures["ours"].append(timed(ours, env))
            figures["cycles"].append(timed(theirs))
        for name, runs in figures.items():
            walls, cpus = [w for w, _ in runs], [c for _, c in runs]
            print("%-7s wall %7.2f s (%.2f to %.2f)   processor %8.2f s (%.2f to %.2f)" %
                  (name, statistics.median(walls), min(walls), max(walls), statistics.median(cpus), min(cpus),
                   max(cpus)))
        ratios_wall = [a[0] / b[0] for a, b in zip(figures["ours"], figures["cycles"])]
        ratios_cpu = [a[1] / b[1] for a, b in zip(figures["ours"], figures["cycles"])]
        print("ours / cycles: wall %.2fx (%.2f to %.2f), processor %.2fx (%.2f to %.2f)" %
              (statistics.median(ratios_wall), min(ratios_wall), max(ratios_wall), statistics.median(ratios_cpu),
               min(ratios_cpu), max(ratios_cpu)))
        compared = subprocess.run([args.blender, "-b", "--factory-startup", "--python-expr", COMPARE, "--",
                                   ours_image, cycles_image], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                  check=False)
        for line in compared.stdout.decode(errors="replace").splitlines():
            if line.startswith(("image means", "image sizes")):
                print(line)
        if args.work:
            print("images: %s, %s" % (ours_image, cycles_image))
        return 0
    finally:
        if not args.work:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
