// Reading a media server's device description where the library scan reads it, with a failure that says
// what was asked and what answered, so that a server read elsewhere is told apart from one that is down.
import { HttpError } from '$lib/platform/http-client';
import { errorMessage } from '$lib/platform/native/errors';
import type { DeviceDescription } from './device-description';
import type { UpnpDeviceClient } from './upnp-client';

function whatAnswered(error: unknown): string {
	if (error instanceof HttpError) return `the server answered HTTP ${error.response.status}`;
	const { name, code } = (typeof error === 'object' && error !== null ? error : {}) as {
		name?: string;
		code?: unknown;
	};
	// The transport's failures carry a code (or are a cancel or time-out): nothing answered at all.
	if (code !== undefined || name === 'AbortError' || name === 'TimeoutError') return errorMessage(error);
	return `the answer is not a device description (${errorMessage(error)})`;
}

/**
 * The failure of reading the description at `url`. `announced` is where the server itself said its
 * description is, when that is known: a failure names it beside what was asked.
 */
export function descriptionFailure(url: string, error: unknown, { announced }: { announced?: string } = {}) {
	const elsewhere =
		announced && announced !== url ? `; the server announced its description at ${announced}` : '';
	return new Error(
		`No media server answers with a device description at ${url}: ${whatAnswered(error)}${elsewhere}`,
		{ cause: error }
	);
}

export async function readDlnaDescription(
	client: UpnpDeviceClient,
	options: { announced?: string } = {}
): Promise<DeviceDescription> {
	try {
		return await client.getDeviceDescription();
	} catch (error) {
		throw descriptionFailure(client.url, error, options);
	}
}
