#!/usr/bin/env python3
"""Renders one scene headless with pellorn_console and with Blender's Cycles
on the CPU, on the same machine in one run, and prints each one's wall and
processor time and the ratio (ours over Cycles).

    bench/cycles_compare.py [options]

The `.klscene` is converted into a Blender Python script (triangles, node
transforms, the camera, rectangle, spot and dome lights, materials) with
Cycles set as our side renders: the same resolution, samples and bounce
counts, the indirect clamp of ours, no adaptive sampling, no denoising, no
glossy blur, a one-pixel box filter. Lights keep our units: a rectangle of
radiance L and area A is a Cycles area light of power 4 L A; a spot is a
Cycles spot of our outer cone with no blend whose light node undoes Cycles'
cosine from the axis and applies our linear ramp; a visible rectangle light
hides the dome behind it, as ours does, through a card behind it (black,
but to Cycles' camera rays on the light's lit side, which see the light's
radiance: Cycles' camera does not see an area light, ours does).
Materials are node graphs of our surface model: a Lambert Diffuse BSDF, a
GGX Glossy BSDF of roughness 1 - glossiness weighted by the Fresnel of the
IOR (or the metal's Schlick curve), a Refraction BSDF (a Transparent BSDF
for thin walls), mixed by our own lobe weights. Both images are saved as
EXR in linear light and compared in Blender, region by region of the
image (floor, spot pool, glass, gold, boxes, sky, edges: the mean and the
pixels left exactly black), from an object mask Cycles renders beside the
image. Without `blender` on the path the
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
  --cpus LIST         the processors to pin both to instead (taskset's list)
  --runs N            runs of each, alternating (default 3); medians printed
  --console FILE      pellorn_console (default build/bin/pellorn_console)
  --blender FILE      blender (default: found on the path)
  --work DIR          where the converted scene and images go (default a
                      temporary folder, removed afterwards)
  --convert-only FILE write the Blender script to FILE and stop
  --quality           instead of timing one sample count: renders both at each
                      of --counts and a converged reference of each at
                      --reference samples, and prints, for the whole image and
                      by region, the error per sample (c in relative RMS error
                      = c / sqrt(N), against each one's own reference), the
                      processor time per sample and at start, and the
                      equal-quality ratio: our processor time to reach the
                      error Cycles has at 64 samples over Cycles' time for 64,
                      beside the noise ratio (c ours over c Cycles) and the
                      time ratio (ours for 64 samples over Cycles' for 64);
                      ours twice, with the light cache at its defaults and
                      without it (-lightCache=0), each against the same
                      Cycles renders, then the converged images' means by
                      region (each of ours against Cycles', and cache on
                      against off)
  --counts LIST       the sample counts of --quality (default 16,64,256)
  --reference N       the reference's samples for --quality (default 4096)
  --unclamped         both without the indirect clamp (ours' secondary
                      clamp off, Cycles' indirect clamp 0): the clamp holds
                      each of our light samples at a sharp glossy lobe's
                      later hits, where Cycles' light samples and surface
                      samples share the highlight and stay under it
  --faceted           both with the scene's meshes shaded flat (their
                      normals dropped): where a smooth normal sends a
                      reflection below the geometric surface, ours ends the
                      path and Cycles' ray enters the object
  --units             instead: checks the light-unit conversion against closed
                      forms: a grey plane seen straight down under a square
                      light of known radiance, then under a spot of known
                      intensity pointing straight down; prints the radiance
                      of the middle of the image of each renderer and of the
                      closed form
"""

import argparse
import array
import json
import math
import os
import resource
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import time
import zlib

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

# Our renderer's defaults (renderer-options.tsv): GI 2, reflection 2,
# refraction 8, total 15.
GI_BOUNCES, GLOSSY_BOUNCES, REFRACTION_BOUNCES, TOTAL_BOUNCES = 2, 2, 8, 15
# Secondary rays are clamped to this (clamp_sec_intensity on,
# max_sec_intensity 200).
INDIRECT_CLAMP = 200.0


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
    """Our surface model's parameters for a material plugin (MtlSingleBRDF
    over a BRDF), as the Blender side builds its node graph from them."""
    p = plugin["params"]
    if plugin["type"] == "MtlSingleBRDF":
        brdf = by_name.get(param(p, "brdf", "plugin", ""))
        return material_of(brdf, by_name) if brdf else None
    if plugin["type"] == "BRDFDiffuse":
        return {"diffuse": colour_of(p, "color", (0.5, 0.5, 0.5)), "reflect": [0, 0, 0], "refract": [0, 0, 0],
                "roughness": 1.0, "refract_roughness": 1.0, "fresnel_ior": 0.0, "ior": 1.6, "metalness": 0.0,
                "thin_walled": False}
    if plugin["type"] == "BRDFKeloMtl":
        use_roughness = bool(p.get("option_use_roughness", False))

        def roughness(name):
            value = float(p.get(name, 1.0))
            return value if use_roughness else 1.0 - value

        ior = float(p.get("refract_ior", 1.6))
        fresnel_ior = ior if p.get("fresnel_ior_lock", True) else float(p.get("fresnel_ior", 1.6))
        return {"diffuse": colour_of(p, "diffuse", (0.5, 0.5, 0.5)), "reflect": colour_of(p, "reflect", (0, 0, 0)),
                "refract": colour_of(p, "refract", (0, 0, 0)), "roughness": roughness("reflect_glossiness"),
                "refract_roughness": roughness("refract_glossiness"),
                "fresnel_ior": fresnel_ior if p.get("fresnel", False) else 0.0, "ior": ior,
                "metalness": float(p.get("metalness", 0.0)), "thin_walled": bool(p.get("refract_thin_walled", False)),
                "coat": float(p.get("coat_amount", 0.0)), "coat_color": colour_of(p, "coat_color", (1, 1, 1)),
                "coat_roughness": roughness("coat_glossiness"), "coat_ior": float(p.get("coat_ior", 1.6))}
    return None


def region_of(node_name, material):
    """The comparison's region of an object: the floor (the generated scene's
    ground too), glass (refractive), gold (metal) or boxes (the rest)."""
    if node_name in ("floor", "ground"):
        return "floor"
    if material and max(material["refract"]) > 0:
        return "glass"
    if material and material["metalness"] > 0:
        return "gold"
    return "boxes"


REGIONS = ["floor", "spot pool", "glass", "gold", "boxes", "sky", "edges"]


def write_floats(path, values, kind):
    with open(path, "wb") as f:
        array.array(kind, values).tofile(f)


def faceted_copy(scene_path, out_path):
    """Writes the scene with its meshes' normals dropped, so both renderers
    shade each triangle flat."""
    with open(scene_path, encoding="utf-8") as f:
        scene = json.load(f)
    for p in scene["plugins"]:
        if p["type"] == "GeomStaticMesh":
            for key in ("normals", "faceNormals"):
                p["params"].pop(key, None)
    with open(out_path, "w", encoding="utf-8") as f:
        json.dump(scene, f)


def convert(scene_path, out_dir, width, height, samples, threads, image_path, mask_path, clamp=INDIRECT_CLAMP):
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
                                        for c in colour_of(params, "color", (1, 1, 1))],
                           # A visible body hides what lies behind it.
                           "hides": not params.get("invisible", False)})
        elif kind == "LightSpot":
            t = transform_of(params)
            cone, penumbra = float(params.get("coneAngle", 0.5)), float(params.get("penumbraAngle", 0.0))
            # Full light to `inner` from the axis, none past `outer`, a
            # linear ramp between.
            lights.append({"type": "SPOT", "matrix": matrix_rows(t, normalise=True),
                           "intensity": [c * float(params.get("intensity", 1.0))
                                         for c in colour_of(params, "color", (1, 1, 1))],
                           "inner": cone / 2 + min(penumbra, 0.0), "outer": cone / 2 + max(penumbra, 0.0)})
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
                        "material": material_name if materials.get(material_name) else None,
                        "region": region_of(p["name"], materials.get(material_name))})
        triangles += meshes[geometry]["triangles"]

    settings = {"width": width, "height": height, "samples": samples, "threads": threads, "y_up": y_up,
                "image": image_path, "mask": mask_path, "regions": REGIONS, "clamp": clamp,
                "gi": GI_BOUNCES, "glossy": GLOSSY_BOUNCES,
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
from mathutils import Matrix, Vector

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

class Graph:
    """Node arithmetic on a material's tree: values are numbers, colours
    (three numbers) or node sockets; constants fold in Python."""

    def __init__(self, tree):
        self.tree = tree

    def node(self, kind, **settings):
        n = self.tree.nodes.new(kind)
        for key, value in settings.items():
            setattr(n, key, value)
        return n

    def feed(self, socket, value):
        if isinstance(value, bpy.types.NodeSocket):
            self.tree.links.new(value, socket)
        elif isinstance(value, (list, tuple)):
            socket.default_value = (*value, 1) if len(socket.default_value) == 4 else tuple(value)
        else:
            socket.default_value = value

    def math(self, op, a, b):
        if not isinstance(a, bpy.types.NodeSocket) and not isinstance(b, bpy.types.NodeSocket):
            return {"ADD": a + b, "SUBTRACT": a - b, "MULTIPLY": a * b, "POWER": a ** b}[op]
        n = self.node("ShaderNodeMath", operation=op)
        self.feed(n.inputs[0], a)
        self.feed(n.inputs[1], b)
        return n.outputs[0]

    def colour(self, op, a, b):
        """Componentwise on colours; a number on either side is grey."""
        const = lambda v: not isinstance(v, bpy.types.NodeSocket)
        grey = lambda v: [v] * 3 if const(v) and not isinstance(v, (list, tuple)) else v
        a, b = grey(a), grey(b)
        if const(a) and const(b):
            return [{"ADD": x + y, "SUBTRACT": x - y, "MULTIPLY": x * y}[op] for x, y in zip(a, b)]
        n = self.node("ShaderNodeVectorMath", operation=op)
        for socket, value in zip(n.inputs, (a, b)):
            if isinstance(value, bpy.types.NodeSocket) and value.type == "VALUE":
                combine = self.node("ShaderNodeCombineXYZ")
                for k in range(3):
                    self.feed(combine.inputs[k], value)
                value = combine.outputs[0]
            self.feed(socket, value)
        return n.outputs[0]

    def bsdf(self, kind, colour, **inputs):
        n = self.node(kind)
        if "distribution" in inputs:
            n.distribution = inputs.pop("distribution")
        self.feed(n.inputs["Color"], colour)
        for key, value in inputs.items():
            self.feed(n.inputs[key], value)
        return n.outputs[0]

    def add(self, shaders):
        total = shaders[0]
        for shader in shaders[1:]:
            n = self.node("ShaderNodeAddShader")
            self.tree.links.new(total, n.inputs[0])
            self.tree.links.new(shader, n.inputs[1])
            total = n.outputs[0]
        return total


def surface_material(name, m):
    """Our surface model as a node graph: the specular layer's weight is the
    reflection colour times the Fresnel of the IOR (1 without Fresnel; for
    metals Schlick's curve from the diffuse colour), the layers below take
    what it does not reflect, split into diffuse and refraction; a coat
    over all of them reflects its amount times the Fresnel of its IOR with
    a GGX lobe of its roughness and leaves them what it does not reflect,
    tinted by its colour as far as the amount goes."""
    material = bpy.data.materials.new(name)
    material.use_nodes = True
    tree = material.node_tree
    tree.nodes.clear()
    g = Graph(tree)
    output = g.node("ShaderNodeOutputMaterial")
    metal = min(max(m["metalness"], 0.0), 1.0)
    if m["fresnel_ior"] > 0:
        fresnel = g.node("ShaderNodeFresnel")
        ior = m["fresnel_ior"]
        if m["thin_walled"]:
            # Both faces see the outside medium: the back face, which
            # Cycles gives the inverse index, gets the index's inverse.
            backfacing = g.node("ShaderNodeNewGeometry").outputs["Backfacing"]
            ior = g.math("ADD", ior, g.math("MULTIPLY", backfacing, 1 / ior - ior))
        g.feed(fresnel.inputs["IOR"], ior)
        dielectric = fresnel.outputs[0]
    else:
        dielectric = 1.0
    specular = g.colour("MULTIPLY", m["reflect"], g.math("MULTIPLY", dielectric, 1 - metal))
    if metal > 0:
        facing = g.node("ShaderNodeLayerWeight")
        g.feed(facing.inputs["Blend"], 0.5)
        schlick = g.math("POWER", facing.outputs["Facing"], 5.0)
        f0 = m["diffuse"]
        conductor = g.colour("ADD", f0, g.colour("MULTIPLY", [1 - c for c in f0], schlick))
        specular = g.colour("ADD", specular, g.colour("MULTIPLY", g.colour("MULTIPLY", m["reflect"], conductor), metal))
    rest = g.colour("MULTIPLY", g.colour("SUBTRACT", [1, 1, 1], specular), 1 - metal)
    coat = min(max(m.get("coat", 0.0), 0.0), 1.0)
    coat_reflects = 0.0
    if coat > 0:
        coat_fresnel = g.node("ShaderNodeFresnel")
        g.feed(coat_fresnel.inputs["IOR"], m["coat_ior"])
        coat_reflects = g.math("MULTIPLY", coat_fresnel.outputs[0], coat)
        tint = [1 + (c - 1) * coat for c in m["coat_color"]]
        below = g.colour("MULTIPLY", tint, g.math("SUBTRACT", 1.0, coat_reflects))
        specular = g.colour("MULTIPLY", specular, below)
        rest = g.colour("MULTIPLY", rest, below)
    shaders = []
    if coat > 0:
        shaders.append(g.bsdf("ShaderNodeBsdfGlossy", g.colour("MULTIPLY", [1, 1, 1], coat_reflects),
                              distribution="GGX", Roughness=m["coat_roughness"]))
    if max(m["reflect"]) > 0:
        shaders.append(g.bsdf("ShaderNodeBsdfGlossy", specular, distribution="GGX", Roughness=m["roughness"]))
    diffuse = [d * (1 - r) for d, r in zip(m["diffuse"], m["refract"])]
    if max(diffuse) > 0 and metal < 1:
        shaders.append(g.bsdf("ShaderNodeBsdfDiffuse", g.colour("MULTIPLY", rest, diffuse), Roughness=0.0))
    if max(m["refract"]) > 0 and metal < 1:
        passed = g.colour("MULTIPLY", rest, m["refract"])
        if m["thin_walled"]:
            shaders.append(g.bsdf("ShaderNodeBsdfTransparent", passed))
        else:
            shaders.append(g.bsdf("ShaderNodeBsdfRefraction", passed, distribution="GGX",
                                  Roughness=m["refract_roughness"], IOR=m["ior"]))
    if not shaders:
        shaders.append(g.bsdf("ShaderNodeBsdfDiffuse", [0, 0, 0]))
    tree.links.new(g.add(shaders), output.inputs["Surface"])
    return material


materials = {name: surface_material(name, m) for name, m in SCENE["materials"].items()}
BLACK = {"diffuse": [0, 0, 0], "reflect": [0, 0, 0], "refract": [0, 0, 0], "roughness": 1.0, "refract_roughness": 1.0,
         "fresnel_ior": 0.0, "ior": 1.0, "metalness": 0.0, "thin_walled": False}


def light_card_material(name, radiance):
    """Black, but for camera rays meeting the card's back face (the face
    the light's lit side covers): the light's radiance. The card is no light
    of its own for light samples."""
    material = surface_material(name, BLACK)
    tree = material.node_tree
    g = Graph(tree)
    output = next(n for n in tree.nodes if n.type == "OUTPUT_MATERIAL")
    black = output.inputs["Surface"].links[0].from_socket
    emission = g.node("ShaderNodeEmission")
    g.feed(emission.inputs["Color"], list(radiance))
    g.feed(emission.inputs["Strength"], 1.0)
    seen = g.math("MULTIPLY", g.node("ShaderNodeLightPath").outputs["Is Camera Ray"],
                  g.node("ShaderNodeNewGeometry").outputs["Backfacing"])
    mix = g.node("ShaderNodeMixShader")
    g.feed(mix.inputs["Fac"], seen)
    tree.links.new(black, mix.inputs[1])
    tree.links.new(emission.outputs[0], mix.inputs[2])
    tree.links.new(mix.outputs[0], output.inputs["Surface"])
    for owner in (material, getattr(material, "cycles", None)):
        if owner is not None and hasattr(owner, "sample_as_light"):
            owner.sample_as_light = False
        if owner is not None and hasattr(owner, "emission_sampling"):
            owner.emission_sampling = "NONE"
    return material


OBJECT_REGIONS = {o["name"]: o["region"] for o in SCENE["objects"]}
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

spots = []
for i, l in enumerate(SCENE["lights"]):
    data = bpy.data.lights.new("light_%d" % i, l["type"])
    light = bpy.data.objects.new("light_%d" % i, data)
    light.matrix_world = TO_Z_UP @ Matrix(l["matrix"])
    scene.collection.objects.link(light)
    if l["type"] == "AREA":
        # Cycles' area light of power P emits radiance P / (4 A).
        data.shape = "RECTANGLE"
        data.size, data.size_y = l["size"], l["size_y"]
        peak = max(max(l["radiance"]), 1e-9)
        data.color = [x / peak for x in l["radiance"]]
        data.energy = peak * 4 * l["size"] * l["size_y"]
        if l["hides"]:
            # Cycles' lights let what lies behind them through; ours hide
            # it: a black card just behind the light's face. Cycles' camera
            # rays do not see an area light, ours see its radiance: on its
            # lit side the card shows the light's radiance to camera rays
            # alone (other rays meet the light itself).
            card = bpy.data.meshes.new("light_card_%d" % i)
            x, y = l["size"] / 2, l["size_y"] / 2
            card.from_pydata([(-x, -y, 1e-3), (x, -y, 1e-3), (x, y, 1e-3), (-x, y, 1e-3)], [], [(0, 1, 2, 3)])
            card.materials.append(light_card_material("light_card_%d" % i, l["radiance"]))
            holder = bpy.data.objects.new("light_card_%d" % i, card)
            holder.matrix_world = light.matrix_world
            scene.collection.objects.link(holder)
    else:
        # Cycles' spot of power P has the intensity P / (4 pi) times the
        # cosine from its axis inside its cone: the light's node divides that
        # cosine out and applies our linear ramp from `inner` to `outer`.
        peak = max(max(l["intensity"]), 1e-9)
        data.color = [x / peak for x in l["intensity"]]
        data.energy = peak * 4 * math.pi
        data.spot_size = 2 * l["outer"]
        data.spot_blend = 0
        data.shadow_soft_size = 0
        data.use_nodes = True
        tree = data.node_tree
        g = Graph(tree)
        axis = (light.matrix_world.to_3x3() @ Vector((0, 0, -1))).normalized()
        along = g.node("ShaderNodeVectorMath", operation="DOT_PRODUCT")
        g.feed(along.inputs[0], g.node("ShaderNodeNewGeometry").outputs["Incoming"])
        g.feed(along.inputs[1], tuple(axis))
        cosine = g.math("MAXIMUM", g.math("ABSOLUTE", along.outputs["Value"], 0.0), 1e-4)
        angle = g.math("ARCCOSINE", cosine, 0.0)
        width = max(l["outer"] - l["inner"], 1e-6)
        ramp = g.node("ShaderNodeMath", operation="MULTIPLY", use_clamp=True)
        g.feed(ramp.inputs[0], g.math("SUBTRACT", l["outer"], angle))
        g.feed(ramp.inputs[1], 1 / width)
        g.feed(tree.nodes["Emission"].inputs["Strength"], g.math("DIVIDE", ramp.outputs[0], cosine))
        spots.append({"position": tuple(light.matrix_world.translation), "axis": tuple(axis), "outer": l["outer"]})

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
cycles.blur_glossy = 0
cycles.sample_clamp_direct = 0
cycles.sample_clamp_indirect = s["clamp"]
cycles.light_sampling_threshold = 0
cycles.pixel_filter_type = "BOX"
cycles.filter_width = 1.0
scene.render.resolution_x = s["width"]
scene.render.resolution_y = s["height"]
scene.render.resolution_percentage = 100
scene.render.use_persistent_data = False
scene.render.threads_mode = "FIXED" if s["threads"] > 0 else "AUTO"
if s["threads"] > 0:
    scene.render.threads = s["threads"]
scene.view_settings.view_transform = "Standard"
scene.view_settings.look = "None"
# Linear light, as our EXR holds it.
scene.render.image_settings.file_format = "OPEN_EXR"
scene.render.image_settings.color_depth = "32"
scene.render.image_settings.exr_codec = "ZIP"
scene.render.filepath = s["image"]
start = time.monotonic()
bpy.ops.render.render(write_still=True)
print("cycles render seconds: %.3f" % (time.monotonic() - start))

# The region mask: each object emits its region's number in red (the sky is
# 0) and, on the floor, 1 in green where a spot's cone reaches.
if s["mask"]:
    for o in scene.objects:
        if o.type == "MESH" and o.name in OBJECT_REGIONS:
            mask = bpy.data.materials.new("mask_" + o.name)
            mask.use_nodes = True
            tree = mask.node_tree
            tree.nodes.clear()
            g = Graph(tree)
            emission = g.node("ShaderNodeEmission")
            region = s["regions"].index(OBJECT_REGIONS[o.name]) + 1
            pool = 0.0
            if OBJECT_REGIONS[o.name] == "floor":
                position = g.node("ShaderNodeNewGeometry").outputs["Position"]
                for spot in spots:
                    offset = g.node("ShaderNodeVectorMath", operation="SUBTRACT")
                    g.feed(offset.inputs[0], position)
                    g.feed(offset.inputs[1], spot["position"])
                    unit = g.node("ShaderNodeVectorMath", operation="NORMALIZE")
                    g.feed(unit.inputs[0], offset.outputs[0])
                    along = g.node("ShaderNodeVectorMath", operation="DOT_PRODUCT")
                    g.feed(along.inputs[0], unit.outputs[0])
                    g.feed(along.inputs[1], spot["axis"])
                    inside = g.math("GREATER_THAN", along.outputs["Value"], math.cos(spot["outer"]))
                    pool = g.math("MAXIMUM", pool, inside)
            combine = g.node("ShaderNodeCombineXYZ")
            g.feed(combine.inputs[0], float(region))
            g.feed(combine.inputs[1], pool)
            g.feed(emission.inputs["Color"], combine.outputs[0])
            output = g.node("ShaderNodeOutputMaterial")
            tree.links.new(emission.outputs[0], output.inputs["Surface"])
            for slot in o.material_slots:
                slot.link = "OBJECT"
                slot.material = mask
            if not o.material_slots:
                o.data.materials.append(None)
                o.material_slots[0].link = "OBJECT"
                o.material_slots[0].material = mask
        elif o.type == "MESH":
            o.hide_render = True
        elif o.type == "LIGHT":
            o.hide_render = True
    world.node_tree.nodes["Background"].inputs["Color"].default_value = (0, 0, 0, 1)
    cycles.samples = 1
    cycles.max_bounces = 0
    scene.render.filepath = s["mask"]
    bpy.ops.render.render(write_still=True)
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


def read_exr(path, wanted=("R", "G", "B")):
    """The named channels of a scanline EXR without compression or with
    ZIP(S): (width, height, {name: list of floats, row by row})."""
    with open(path, "rb") as f:
        data = f.read()
    if struct.unpack_from("<i", data, 0)[0] != 20000630:
        raise SystemExit("%s is not an EXR file" % path)
    at, header = 8, {}
    while data[at] != 0:
        end = data.index(b"\0", at)
        name = data[at:end].decode()
        end_type = data.index(b"\0", end + 1)
        size = struct.unpack_from("<i", data, end_type + 1)[0]
        header[name] = data[end_type + 5:end_type + 5 + size]
        at = end_type + 5 + size
    at += 1
    channels, c = [], 0
    raw = header["channels"]
    while raw[c] != 0:
        end = raw.index(b"\0", c)
        channels.append((raw[c:end].decode(), struct.unpack_from("<i", raw, end + 1)[0]))
        c = end + 17
    x0, y0, x1, y1 = struct.unpack("<4i", header["dataWindow"])
    width, height = x1 - x0 + 1, y1 - y0 + 1
    compression = header["compression"][0]
    lines = {0: 1, 2: 1, 3: 16}.get(compression)
    if lines is None:
        raise SystemExit("%s: EXR compression %d is not read here" % (path, compression))
    chunks = (height + lines - 1) // lines
    offsets = struct.unpack_from("<%dQ" % chunks, data, at)
    sizes = {0: 4, 1: 2, 2: 4}
    formats = {0: "I", 1: "e", 2: "f"}
    out = {name: [] for name, _ in channels if name in wanted}
    for offset in offsets:
        y, size = struct.unpack_from("<ii", data, offset)
        block = data[offset + 8:offset + 8 + size]
        rows = min(lines, y1 + 1 - y)
        expected = rows * width * sum(sizes[t] for _, t in channels)
        if compression != 0 and size < expected:
            t = bytearray(zlib.decompress(block))
            for i in range(1, len(t)):
                t[i] = (t[i - 1] + t[i] - 128) & 0xFF
            half = (len(t) + 1) // 2
            block = bytearray(len(t))
            block[0::2], block[1::2] = t[:half], t[half:]
        pos = 0
        for _ in range(rows):
            for name, kind in channels:
                count = width * sizes[kind]
                if name in out:
                    out[name].extend(struct.unpack_from("<%d%s" % (width, formats[kind]), block, pos))
                pos += count
    return width, height, out


def pixel_regions(mask_path):
    """The region name of each pixel of the mask (its red the region's
    number, 0 the sky; its green the spot pool on the floor; a pixel beside
    another region is an edge): (width, height, names row by row)."""
    w, h, mask = read_exr(mask_path, ("R", "G"))
    region = [int(round(v)) for v in mask["R"]]
    names = []
    for i in range(w * h):
        x, y, r = i % w, i // w, region[i]
        near = (i - 1 if x > 0 else i, i + 1 if x + 1 < w else i, i - w if y > 0 else i, i + w if y + 1 < h else i)
        if any(region[j] != r for j in near):
            names.append("edges")
        elif r == 0:
            names.append("sky")
        elif REGIONS[r - 1] == "floor" and mask["G"][i] > 0.5:
            names.append("spot pool")
        else:
            names.append(REGIONS[r - 1])
    return w, h, names


def grey(path):
    """The mean of the red, green and blue of each pixel of an EXR:
    (width, height, values row by row)."""
    w, h, c = read_exr(path)
    return w, h, [(r + g + b) / 3 for r, g, b in zip(c["R"], c["G"], c["B"])]


def region_table(ours_path, cycles_path, mask_path):
    """Per region of the mask (pixel_regions), the mean linear RGB of each
    image and how many of its pixels each image leaves exactly black: lines
    of the table."""
    w, h, ours = grey(ours_path)
    size = grey(cycles_path)
    mask = pixel_regions(mask_path)
    if size[:2] != (w, h) or mask[:2] != (w, h):
        return ["image sizes differ: %s, %s, %s" % ((w, h), size[:2], mask[:2])]
    theirs, names = size[2], mask[2]
    sums = {}
    for i in range(w * h):
        name, a, b = names[i], ours[i], theirs[i]
        n, sa, sb, ka, kb = sums.get(name, (0, 0.0, 0.0, 0, 0))
        sums[name] = (n + 1, sa + a, sb + b, ka + (a == 0), kb + (b == 0))
    table = ["%-10s %8s %10s %10s %9s %11s %11s" % ("region", "pixels", "ours", "cycles", "ours/cyc", "black ours",
                                                    "black cyc")]
    for name in REGIONS:
        if name in sums:
            n, sa, sb, ka, kb = sums[name]
            table.append("%-10s %8d %10.5f %10.5f %+8.2f%% %11d %11d" % (name, n, sa / n, sb / n,
                                                                        100 * (sa / sb - 1) if sb else 0.0, ka, kb))
    return table


def region_noise(ours_path, cycles_path, mask_path):
    """Per region of the mask, each image's per-pixel noise relative to its
    mean: the spread of the differences between a pixel and its right-hand
    neighbour of the same region over the square root of 2 (a smooth change
    of the light hardly adds to it): lines of the table."""
    w, h, ours = grey(ours_path)
    theirs = grey(cycles_path)[2]
    names = pixel_regions(mask_path)[2]
    sums = {}
    for i in range(w * h):
        if i % w + 1 >= w or names[i + 1] != names[i]:
            continue
        n, ma, mb, da, db = sums.get(names[i], (0, 0.0, 0.0, 0.0, 0.0))
        sums[names[i]] = (n + 1, ma + ours[i], mb + theirs[i], da + (ours[i] - ours[i + 1]) ** 2,
                          db + (theirs[i] - theirs[i + 1]) ** 2)
    table = ["%-10s %8s %10s %10s %9s" % ("region", "pixels", "ours", "cycles", "ours/cyc")]
    for name in REGIONS:
        if name in sums:
            n, ma, mb, da, db = sums[name]
            a = math.sqrt(da / n / 2) / (ma / n) if ma > 0 else 0.0
            b = math.sqrt(db / n / 2) / (mb / n) if mb > 0 else 0.0
            # A region without noise in Cycles (a constant sky) has no ratio.
            ratio = "%8.2fx" % (a / b) if b > 0 else "%9s" % "-"
            table.append("%-10s %8d %10.4f %10.4f %s" % (name, n, a, b, ratio))
    return table


def error_constants(image, reference, names, samples, reference_samples):
    """Per region and for the whole image ("image"), c of relative RMS error
    = c / sqrt(N) for an image of `samples` against a reference of
    `reference_samples` of the same renderer, whose own error is taken out.
    The image's samples are the first `samples` of the reference's (both
    start from sample 0 of the same sequence), so the difference is the
    error of the image less that of the reference: c^2 (1/N - 1/N_ref)."""
    sums = {}
    for name, a, b in zip(names, image, reference):
        for key in (name, "image"):
            n, squares, total = sums.get(key, (0, 0.0, 0.0))
            sums[key] = (n + 1, squares + (a - b) ** 2, total + b)
    out = {}
    for key, (n, squares, total) in sums.items():
        mean = total / n
        error = math.sqrt(squares / n) / mean if mean > 0 else 0.0
        out[key] = error / math.sqrt(1.0 / samples - 1.0 / reference_samples)
    return out


def line_fit(points):
    """The intercept and slope of the least-squares line through (x, y)."""
    n = len(points)
    mx = sum(x for x, _ in points) / n
    my = sum(y for _, y in points) / n
    sxx = sum((x - mx) ** 2 for x, _ in points)
    slope = sum((x - mx) * (y - my) for x, y in points) / sxx if sxx > 0 else 0.0
    return my - slope * mx, slope


def quality_figures(runs, counts, reference_samples, names):
    """One renderer's --quality figures from its renders {count: (image,
    processor seconds)}: c by region (the root mean square over the
    counts), c by count, and the processor time's fit."""
    reference = grey(runs[reference_samples][0])[2]
    constants = [error_constants(grey(runs[n][0])[2], reference, names, n, reference_samples) for n in counts]
    c = {k: math.sqrt(sum(e[k] ** 2 for e in constants) / len(constants)) for k in constants[0]}
    start, per_sample = line_fit([(n, runs[n][1]) for n in counts])
    return {"c": c, "by_count": constants, "start": start, "per_sample": per_sample,
            "time64": start + 64 * per_sample}


def print_quality(label, ours, theirs, counts):
    """The --quality table of one of our runs against Cycles'."""
    print("%s: processor time: ours %.3f s a sample + %.2f s; cycles %.3f s a sample + %.2f s; per sample %.2fx" %
          (label, ours["per_sample"], ours["start"], theirs["per_sample"], theirs["start"],
           ours["per_sample"] / theirs["per_sample"] if theirs["per_sample"] > 0 else float("inf")))
    # The equal-quality ratio is about the noise ratio squared times the time
    # ratio (ours for 64 samples over Cycles' for 64): both are printed beside
    # it, so a change's share in noise and in time shows in one run.
    time_ratio = ours["time64"] / theirs["time64"] if theirs["time64"] > 0 else float("inf")
    print("%-10s %9s %9s %7s %7s %12s %9s" %
          ("region", "c ours", "c cycles", "noise", "time", "ours for 64", "eq. time"))
    for key in ["image"] + [r for r in REGIONS if r in ours["c"]]:
        a, b = ours["c"][key], theirs["c"].get(key, 0.0)
        if b <= 0:
            continue
        # Cycles' error at 64 samples is b / 8; ours reaches it at (8 a / b)^2.
        needed = 64 * (a / b) ** 2
        ratio = (ours["start"] + needed * ours["per_sample"]) / theirs["time64"]
        print("%-10s %9.4f %9.4f %6.2fx %6.2fx %12.0f %8.2fx" % (key, a, b, a / b, time_ratio, needed, ratio))
    print("c at each count (whole image): " + ", ".join(
        "%d: ours %.4f cycles %.4f" % (n, o["image"], t["image"])
        for n, o, t in zip(counts, ours["by_count"], theirs["by_count"])))


def quality(args, scene, work, pin, ours_command, theirs_command):
    """The --quality figures: renders each renderer at every count and at the
    reference, prints error per sample, time per sample and the
    equal-quality ratio; ours once with the light cache on (its defaults)
    and once with it off, each against the same Cycles renders, with the
    converged images' means by region; returns the exit code.
    `ours_command(image, n, light_cache)` gives our command and its
    environment, `theirs_command(script)` Blender's."""
    counts = sorted(int(c) for c in args.counts.split(","))
    mask = os.path.join(work, "mask.exr")
    variants = [("cache on", True), ("cache off", False)]
    renders = {"cycles": {}}
    renders.update({label: {} for label, _ in variants})
    for n in counts + [args.reference]:
        cycles_image = os.path.join(work, "cycles_%d.exr" % n)
        script, _ = convert(scene, work, args.width, args.height, n, args.threads, cycles_image,
                            mask if n == args.reference else "", 0.0 if args.unclamped else INDIRECT_CLAMP)
        line = "  %5d samples:" % n
        for label, on in variants:
            ours_image = os.path.join(work, "ours_%s_%d.exr" % ("on" if on else "off", n))
            renders[label][n] = (ours_image, timed(*ours_command(ours_image, n, on))[1])
            line += " ours (%s) %8.2f s," % (label, renders[label][n][1])
        renders["cycles"][n] = (cycles_image, timed(theirs_command(script))[1])
        print(line + " cycles %8.2f s of processor time" % renders["cycles"][n][1])
    _, _, names = pixel_regions(mask)
    figures = {name: quality_figures(runs, counts, args.reference, names) for name, runs in renders.items()}
    for label, _ in variants:
        print_quality("ours (%s)" % label, figures[label], figures["cycles"], counts)
    for label, _ in variants:
        print("converged images' mean linear RGB by region, ours (%s) at %d samples against cycles':" %
              (label, args.reference))
        for line in region_table(renders[label][args.reference][0], renders["cycles"][args.reference][0], mask):
            print("  " + line)
    print("converged images, ours with the cache on against off:")
    for line in region_table(renders["cache on"][args.reference][0], renders["cache off"][args.reference][0], mask):
        print("  " + line.replace("cycles", "off").replace("ours/cyc", "on/off").replace("black cyc", "black off"))
    return 0


# The closed-form scenes of --units: z up, a camera `UNITS_EYE` above a grey
# plane of albedo `UNITS_ALBEDO`, looking straight down with a narrow view.
UNITS_EYE, UNITS_FOV, UNITS_ALBEDO, UNITS_SIZE = 6.0, 0.2, 0.6, 32


def units_scene(path, light):
    """Writes a closed-form scene with `light` (a plugin) over the plane."""
    plugins = [
        {"type": "SettingsUnitsInfo", "name": "units",
         "params": {"scene_upDir": {"vector": [0, 0, 1]}, "meters_scale": 1}},
        {"type": "RenderView", "name": "camera",
         "params": {"transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, UNITS_EYE]}, "fov": UNITS_FOV}},
        light,
        {"type": "GeomStaticMesh", "name": "plane_mesh",
         "params": {"vertices": {"vectors": [[-100, -100, 0], [100, -100, 0], [100, 100, 0], [-100, 100, 0]]},
                    "faces": {"ints": [0, 1, 2, 0, 2, 3]}}},
        {"type": "BRDFDiffuse", "name": "grey", "params": {"color": {"color": [UNITS_ALBEDO] * 3}}},
        {"type": "MtlSingleBRDF", "name": "grey_mtl", "params": {"brdf": {"plugin": "grey"}}},
        {"type": "Node", "name": "floor",
         "params": {"geometry": {"plugin": "plane_mesh"}, "material": {"plugin": "grey_mtl"},
                    "transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0]}}}]
    with open(path, "w", encoding="utf-8") as f:
        json.dump({"format": "klscene", "version": 1, "plugins": plugins}, f)


def corner_irradiance(a, b, h):
    """The irradiance a rectangle of unit radiance parallel to a plane at
    height h gives the point below one of its corners, a and b its signed
    sides from there."""
    ra, rb = math.hypot(a, h), math.hypot(b, h)
    return 0.5 * (a / ra * math.atan(b / ra) + b / rb * math.atan(a / rb))


def units_check(work, render):
    """The --units figures: `render(scene, name)` renders a scene with both
    renderers and gives each one's image path."""
    height, half, radiance, intensity = 1.5, 0.5, 10.0, 40.0
    cases = [
        ("square light", {"type": "LightRectangle", "name": "square",
                          "params": {"transform": {"transform": [half, 0, 0, 0, half, 0, 0, 0, 1, 0, 0, height]},
                                     "intensity": radiance, "invisible": True}},
         # Four corner rectangles meet below the middle of the square.
         UNITS_ALBEDO / math.pi * radiance * 4 * corner_irradiance(half, half, height)),
        ("spot", {"type": "LightSpot", "name": "spot",
                  "params": {"transform": {"transform": [1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, height]},
                             "intensity": intensity, "coneAngle": 1.2, "penumbraAngle": 0.0}},
         UNITS_ALBEDO / math.pi * intensity / (height * height)),
    ]
    print("%-13s %10s %10s %12s %9s %9s" % ("light", "ours", "cycles", "closed form", "ours/cf", "cyc/cf"))
    for name, light, expected in cases:
        scene = os.path.join(work, name.replace(" ", "_") + ".klscene")
        units_scene(scene, light)
        means = []
        for image in render(scene, name.replace(" ", "_")):
            w, h, values = grey(image)
            # The middle 4 x 4 pixels: within 0.4 % of the middle's value.
            middle = [values[y * w + x] for y in range(h // 2 - 2, h // 2 + 2) for x in range(w // 2 - 2, w // 2 + 2)]
            means.append(sum(middle) / len(middle))
        print("%-13s %10.5f %10.5f %12.5f %8.2f%% %8.2f%%" % (name, means[0], means[1], expected,
                                                          100 * (means[0] / expected - 1),
                                                          100 * (means[1] / expected - 1)))
    return 0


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
    parser.add_argument("--cpus")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--console", default=os.path.join(REPO, "build", "bin", "pellorn_console"))
    parser.add_argument("--blender", default=shutil.which("blender"))
    parser.add_argument("--work")
    parser.add_argument("--convert-only", metavar="FILE")
    parser.add_argument("--quality", action="store_true")
    parser.add_argument("--counts", default="16,64,256")
    parser.add_argument("--reference", type=int, default=4096)
    parser.add_argument("--units", action="store_true")
    parser.add_argument("--unclamped", action="store_true")
    parser.add_argument("--faceted", action="store_true")
    args = parser.parse_args()

    work = args.work or tempfile.mkdtemp(prefix="cycles_compare_")
    os.makedirs(work, exist_ok=True)
    try:
        scene = args.scene
        if args.generate:
            scene = os.path.join(work, "generated.klscene")
            generate_scene(scene)
        if args.faceted:
            flat = os.path.join(work, "faceted.klscene")
            faceted_copy(scene, flat)
            scene = flat
        ours_image = os.path.join(work, "ours.exr")
        cycles_image = os.path.join(work, "cycles.exr")
        mask_image = os.path.join(work, "mask.exr")
        script, triangles = convert(scene, work, args.width, args.height, args.samples, args.threads, cycles_image,
                                    mask_image, 0.0 if args.unclamped else INDIRECT_CLAMP)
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
        cpus = args.cpus or ("0-%d" % (args.threads - 1) if args.threads > 0 else None)
        pin = ["taskset", "-c", cpus] if cpus and shutil.which("taskset") else []
        # Our side without its firefly filter, which Cycles has not.
        config = os.path.join(work, "ours.pellorn")
        with open(config, "w", encoding="utf-8") as f:
            options = {"firefly_filter": False}
            if args.unclamped:
                options["clamp_sec_intensity"] = False
            json.dump({"root_filename": os.path.abspath(scene), "options": options, "version": 12}, f)
        env = dict(os.environ)
        if args.threads > 0:
            env["KELO_NUM_THREADS"] = str(args.threads)
            env["OMP_NUM_THREADS"] = str(args.threads)

        def ours_command(image, samples, scene_file=config, width=args.width, height=args.height, light_cache=True):
            # Without a denoiser, as Cycles renders: the headless default
            # is the interactive one, whose history feeds the saved image.
            return pin + [args.console, "-headless", "-quiet", "-denoiser=0", "-sceneFile", scene_file,
                          "-outputFile", image, "-outputWidth", str(width), "-outputHeight", str(height),
                          "-samples", str(samples), "-lightCache=%d" % (1 if light_cache else 0)]

        def theirs_command(blender_script):
            return pin + [args.blender, "-b", "--factory-startup", "--python", blender_script] + (
                ["-t", str(args.threads)] if args.threads > 0 else [])

        if args.units:
            def render_both(units_file, name):
                ours_image, cycles_image = (os.path.join(work, "%s_%s.exr" % (name, who)) for who in ("ours", "cycles"))
                units_script, _ = convert(units_file, work, UNITS_SIZE, UNITS_SIZE, args.samples, args.threads,
                                          cycles_image, "")
                timed(ours_command(ours_image, args.samples, units_file, UNITS_SIZE, UNITS_SIZE), env)
                timed(theirs_command(units_script))
                return ours_image, cycles_image

            return units_check(work, render_both)
        if args.quality:
            return quality(args, scene, work, pin,
                           lambda image, n, on: (ours_command(image, n, light_cache=on), env), theirs_command)
        ours = ours_command(ours_image, args.samples)
        theirs = theirs_command(script)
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
        print("mean linear RGB by region of the image (the last run's images):")
        for line in region_table(ours_image, cycles_image, mask_image):
            print("  " + line)
        print("per-pixel noise by region, relative to its mean (the last run's images):")
        for line in region_noise(ours_image, cycles_image, mask_image):
            print("  " + line)
        if args.work:
            print("images: %s, %s, %s" % (ours_image, cycles_image, mask_image))
        return 0
    finally:
        if not args.work:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
