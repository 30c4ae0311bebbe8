// The places the queue can play: this machine's player and the network renderers found on the LAN,
// which one actions go to, and which one the user chose.
import { hashId } from '$lib/platform/hash-id';
import { getJSON, setJSON } from '$lib/platform/storage';
import { deferredSave } from '$lib/utils/deferred-save';

export interface RendererEntry {
	id: string;
	ip?: string;
	friendlyName: string;
	deviceType?: string;
	href: string;
	server?: string;
	enabled?: boolean;
	available: boolean;
}

export const LOCAL_HREF = 'local';

export const LOCAL_RENDERER: Readonly<RendererEntry> = Object.freeze({
	id: 'local-renderer',
	friendlyName: 'Local player',
	href: LOCAL_HREF,
	available: true
});

export interface RendererRegistryRecord {
	renderers: RendererEntry[];
	selectedRendererHref: string;
	userSelectedRendererHref: string;
}

const storageKey = 'upnp-services';
const saveDelayMs = 1000;

function startValues(): RendererRegistryRecord {
	return {
		renderers: [{ ...LOCAL_RENDERER }],
		selectedRendererHref: LOCAL_HREF,
		userSelectedRendererHref: LOCAL_HREF
	};
}

export const RendererRegistry: RendererRegistryRecord = $state(startValues());

// Many changes in a row (a discovery scan adds one entry per answer) write local storage once.
const saving = deferredSave(() => setJSON(storageKey, $state.snapshot(RendererRegistry)), saveDelayMs);
const scheduleSave = saving.schedule;

function isHref(value: unknown): value is string {
	return typeof value === 'string' && value !== '';
}

/**
 * The stored network renderers behind the local one, which always comes first: an entry without an href
 * can be neither found nor shown, so it is left out.
 */
function restoredRenderers(stored: unknown[]): RendererEntry[] {
	const remote = stored.filter(
		(entry): entry is RendererEntry =>
			isHref((entry as Partial<RendererEntry> | null)?.href) && (entry as RendererEntry).href !== LOCAL_HREF
	);
	return [{ ...LOCAL_RENDERER }, ...remote];
}

/** Restores the stored record part by part; whatever is missing or malformed keeps its current value. */
export function loadRendererRegistry(): void {
	const stored = getJSON<Partial<Record<keyof RendererRegistryRecord, unknown>>>(storageKey);
	if (!stored) return;
	if (Array.isArray(stored.renderers)) RendererRegistry.renderers = restoredRenderers(stored.renderers);
	if (isHref(stored.selectedRendererHref))
		RendererRegistry.selectedRendererHref = stored.selectedRendererHref;
	if (isHref(stored.userSelectedRendererHref))
		RendererRegistry.userSelectedRendererHref = stored.userSelectedRendererHref;
}

export function resetRenderers(): void {
	Object.assign(RendererRegistry, startValues());
	scheduleSave();
}

function findRenderer(href: string): RendererEntry | undefined {
	return RendererRegistry.renderers.find((entry) => entry.href === href);
}

/** The renderer actions go to; the local one when a stored selection names no listed renderer. */
export function getSelectedRenderer(): RendererEntry {
	return findRenderer(RendererRegistry.selectedRendererHref) ?? LOCAL_RENDERER;
}

export function selectRenderer({ rendererHref }: { rendererHref: string }): void {
	const entry = findRenderer(rendererHref);
	if (!entry) throw new Error(`UPNP | selectRenderer: unknown href ${rendererHref}`);
	console.info('UPNP | SELECT RENDERER', $state.snapshot(entry));
	RendererRegistry.selectedRendererHref = rendererHref;
	RendererRegistry.userSelectedRendererHref = rendererHref;
	scheduleSave();
}

export interface DiscoveredRenderer {
	location?: string;
	friendlyName: string;
	deviceType: string;
	server?: string;
	ip?: string;
}

export function addRenderer({ location, friendlyName, deviceType, server, ip }: DiscoveredRenderer): void {
	if (!location) throw new Error(`Device ${friendlyName} miss location attribute.`);
	const known = findRenderer(location);
	if (known?.available) {
		console.info('UPNP | Device already added. Ignoring.', { href: location, friendlyName });
		return;
	}
	if (known) {
		console.info('UPNP | Device rediscovered. Marking as available.', { href: location });
		known.available = true;
	} else {
		const id = hashId(location, 'renderer');
		RendererRegistry.renderers.push({
			id,
			ip,
			friendlyName,
			deviceType,
			href: location,
			server,
			enabled: true,
			available: true
		});
		console.info('UPNP | Add Renderer |', { id, deviceType, friendlyName });
	}
	scheduleSave();
}

/** Falls back to the local renderer while the selected one is away and returns to the user's choice after. */
export function updateRendererAvailability(href: string, available: boolean): void {
	const entry = findRenderer(href);
	if (!entry) throw new Error(`UPNP | updateRendererAvailability: unknown href ${href}`);
	entry.available = available;
	if (!available && RendererRegistry.selectedRendererHref === href) {
		console.info('UPNP | Renderer unavailable. Falling back to local.', { href });
		RendererRegistry.selectedRendererHref = LOCAL_HREF;
	} else if (
		available &&
		RendererRegistry.userSelectedRendererHref === href &&
		RendererRegistry.selectedRendererHref === LOCAL_HREF
	) {
		console.info('UPNP | Renderer back online. Restoring user selection.', { href });
		RendererRegistry.selectedRendererHref = href;
	}
	scheduleSave();
}
