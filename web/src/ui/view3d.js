// The 3D view of STEP documents, from the models the leader makes of them
// (GLB, one node per entity with its path). Instances of one shape are drawn
// as one instanced mesh, so that a model of thousands of parts takes a few
// draw calls; a highlight recolours only the instances whose state changed.
// The selection is cyan, the UI-active entity magenta. The view follows the
// leader's camera until the person turns it (or asks to look on their own),
// and follows again on request. It draws only when something changed.
import * as THREE from 'three';
import { GLTFLoader } from 'three/addons/loaders/GLTFLoader.js';
import { OrbitControls } from 'three/addons/controls/OrbitControls.js';

const kSelected = new THREE.Color('#00e5ff');
const kActive = new THREE.Color('#ff00ff');

// A camera's text form: EX EY EZ TX TY TZ UX UY UZ orthographic|perspective SCALE.
export function parseCamera(text) {
  const words = text.trim().split(/\s+/);
  if (words.length !== 11) return null;
  const n = words.filter((_, i) => i !== 9).map(Number);
  if (n.some((v) => !Number.isFinite(v))) return null;
  return {
    eye: new THREE.Vector3(n[0], n[1], n[2]), target: new THREE.Vector3(n[3], n[4], n[5]),
    up: new THREE.Vector3(n[6], n[7], n[8]), perspective: words[9] === 'perspective', scale: n[9],
  };
}

// A document's parts as instanced meshes: every part instance and, by
// entity path, the instances under it.
async function instanced(glb) {
  const gltf = await new GLTFLoader().parseAsync(glb.buffer.slice(glb.byteOffset, glb.byteOffset + glb.byteLength), '');
  gltf.scene.updateMatrixWorld(true);
  const groups = new Map();
  gltf.scene.traverse((object) => {
    if (!object.isMesh) return;
    // A node of one primitive is its mesh; of several, the mesh's parent.
    const path = object.userData.path ?? object.parent?.userData.path;
    const key = object.geometry.uuid;
    if (!groups.has(key)) groups.set(key, { geometry: object.geometry, items: [] });
    groups.get(key).items.push({ path, matrix: object.matrixWorld.clone(), colour: object.material.color.clone() });
  });
  const root = new THREE.Group();
  const under = new Map(); // entity path -> [{mesh, index, colour}]
  for (const { geometry, items } of groups.values()) {
    const material = new THREE.MeshStandardMaterial({ color: 0xffffff, metalness: 0.1, roughness: 0.6 });
    const mesh = new THREE.InstancedMesh(geometry, material, items.length);
    items.forEach((item, index) => {
      mesh.setMatrixAt(index, item.matrix);
      mesh.setColorAt(index, item.colour);
      const instance = { mesh, index, colour: item.colour };
      // The part and each assembly above it.
      const names = (item.path ?? '').split('/');
      for (let depth = 2; depth <= names.length; ++depth) {
        const path = names.slice(0, depth).join('/');
        if (!under.has(path)) under.set(path, []);
        under.get(path).push(instance);
      }
    });
    mesh.instanceMatrix.needsUpdate = true;
    mesh.computeBoundingSphere();
    root.add(mesh);
  }
  const bounds = new THREE.Box3().setFromObject(root);
  return { root, under, sphere: bounds.getBoundingSphere(new THREE.Sphere()) };
}

export class ModelView {
  // onOwnView: the person turned the view (it no longer follows the leader).
  constructor(container, onOwnView) {
    this.container = container;
    this.renderer = new THREE.WebGLRenderer({ antialias: true, preserveDrawingBuffer: true });
    this.renderer.setPixelRatio(window.devicePixelRatio);
    container.prepend(this.renderer.domElement);
    this.scene = new THREE.Scene();
    this.scene.background = new THREE.Color('#dfe4ea');
    this.scene.add(new THREE.HemisphereLight(0xffffff, 0x808890, 2.2));
    this.light = new THREE.DirectionalLight(0xffffff, 1.6);
    this.scene.add(this.light);
    this.perspective = new THREE.PerspectiveCamera(45, 1, 0.1, 1000);
    this.orthographic = new THREE.OrthographicCamera(-1, 1, 1, -1, 0.1, 1000);
    this.camera = this.perspective;
    this.models = new Map(); // document -> instanced
    this.shown = null;
    this.lit = new Map(); // instance -> colour shown now, for those highlighted
    this.controls = new OrbitControls(this.camera, this.renderer.domElement);
    this.controls.addEventListener('start', () => onOwnView());
    this.controls.addEventListener('change', () => this.draw());
    new ResizeObserver(() => this.resize()).observe(container);
    this.drawing = false;
    this.frames = 0;
  }

  has(document) {
    return this.models.has(document);
  }

  async add(document, glb) {
    this.models.set(document, await instanced(glb));
  }

  show(document) {
    const model = this.models.get(document);
    if (model === this.shown) return;
    if (this.shown) this.scene.remove(this.shown.root);
    this.shown = model ?? null;
    this.lit.clear();
    if (model) {
      this.scene.add(model.root);
      this.fit();
    }
    this.draw();
  }

  // Cyan for the selection, magenta for the UI-active entity: only the
  // instances whose colour changes are written again.
  highlight(selection, active) {
    if (!this.shown) return;
    const wanted = new Map();
    for (const path of selection) for (const i of this.shown.under.get(path) ?? []) wanted.set(i, kSelected);
    for (const i of this.shown.under.get(active) ?? []) wanted.set(i, kActive);
    const touched = new Set();
    for (const [instance, colour] of this.lit) {
      if (wanted.get(instance) === colour) continue;
      if (!wanted.has(instance)) instance.mesh.setColorAt(instance.index, instance.colour);
      touched.add(instance.mesh);
    }
    for (const [instance, colour] of wanted) {
      if (this.lit.get(instance) === colour) continue;
      instance.mesh.setColorAt(instance.index, colour);
      touched.add(instance.mesh);
    }
    this.lit = wanted;
    for (const mesh of touched) mesh.instanceColor.needsUpdate = true;
    if (touched.size > 0) this.draw();
  }

  // The leader's camera, or null to keep the view's own.
  follow(text) {
    const camera = text ? parseCamera(text) : null;
    if (!camera || !this.shown) return;
    this.camera = camera.perspective ? this.perspective : this.orthographic;
    this.camera.position.copy(camera.eye);
    this.camera.up.copy(camera.up).normalize();
    if (camera.perspective) this.perspective.fov = camera.scale;
    else this.height = camera.scale;
    this.aim(camera.target);
  }

  fit() {
    const { center, radius } = this.shown.sphere;
    this.camera = this.perspective;
    this.perspective.fov = 45;
    this.camera.up.set(0, 0, 1);
    this.camera.position.copy(center).add(new THREE.Vector3(1, -1.2, 0.9).normalize().multiplyScalar(radius * 3));
    this.height = radius * 2.4;
    this.aim(center);
  }

  aim(target) {
    const radius = Math.max(this.shown.sphere.radius, 1e-6);
    const distance = this.camera.position.distanceTo(target);
    this.camera.near = Math.max(distance - radius * 3, distance / 1000);
    this.camera.far = distance + radius * 3;
    this.camera.lookAt(target);
    this.controls.object = this.camera;
    this.controls.target.copy(target);
    this.resize();
  }

  resize() {
    const width = Math.max(this.container.clientWidth, 1);
    const height = Math.max(this.container.clientHeight, 1);
    this.renderer.setSize(width, height, false);
    const aspect = width / height;
    this.perspective.aspect = aspect;
    const h = (this.height ?? 1) / 2;
    Object.assign(this.orthographic, { left: -h * aspect, right: h * aspect, top: h, bottom: -h });
    this.perspective.updateProjectionMatrix();
    this.orthographic.updateProjectionMatrix();
    this.draw();
  }

  // Draws once per animation frame at most.
  draw() {
    if (this.drawing) return;
    this.drawing = true;
    requestAnimationFrame(() => {
      this.drawing = false;
      this.light.position.copy(this.camera.position);
      this.renderer.render(this.scene, this.camera);
      // Read back, so that the time drawn is the picture's, not its order's.
      this.renderer.getContext().finish();
      this.drawnAt = performance.now();
      if (this.shown) this.firstPictureAt ??= this.drawnAt;
      ++this.frames;
    });
  }
}
