// The installation's device id: the platform and five random URL-safe characters, made once and kept.
import { nanoid } from 'nanoid';
import { getJSON, setJSON } from './storage';

const storageKey = 'device-id';

function storedId(): string | undefined {
	const id = getJSON<{ id?: unknown }>(storageKey)?.id;
	return typeof id === 'string' && id !== '' ? id : undefined;
}

export function initDeviceId(platform: string): string {
	if (!platform) throw new Error('We do not accept on unknown platforms.');
	const known = storedId();
	if (known) return known;
	const id = `${platform}-${nanoid(5)}`;
	setJSON(storageKey, { id });
	return id;
}

export function getDeviceId(): string {
	const id = storedId();
	if (!id) throw new Error('deviceId missing.');
	return id;
}
